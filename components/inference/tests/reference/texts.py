"""The texts the tokenizer and the embedder are compared on, made the same way on every run.

Each family aims at one place where a WordPiece tokenizer commonly goes wrong: the normaliser
(accents, combining marks, case of other scripts, CJK spacing, control and zero-width characters,
white-space runs), the pre-tokenizer (punctuation, symbols), the word pieces (long and unknown
words) and the cut at the model's token limit.
"""
import random

WORDS = (
    "the quick brown fox jumps over lazy dog page image photo gallery museum breast cancer screening "
    "doctor nurse anatomy lesson swimwear bikini summer sale art history painting sculpture nude "
    "renaissance children parents talk puberty body safety consent video stream subscribe link bio "
    "weather forecast football results recipe chicken oven minutes council road works library "
    "unbelievable tokenization internationalisation antidisestablishmentarianism supercalifragilistic "
    "e-mail don't can't it's U.S.A. Dr. Smith's 3.14 1,000,000 #hashtag @user http://example.com/a?b=c"
).split()

ACCENTED = [
    "café", "naïve", "résumé", "Ångström", "façade", "jalapeño", "Zürich", "São Paulo", "Øresund",
    "Dvořák", "Łódź", "Ærø", "straße", "ÉCOLE", "coöperate", "İstanbul", "ĲSSEL", "ǅemal", "Ωmega",
    "ΟΔΥΣΣΕΥΣ", "Σίσυφος", "Привет", "ЁЛКА", "Ⅻ", "ﬁnance", "Ｆｕｌｌｗｉｄｔｈ", "ℌ𝔢𝔩𝔩𝔬", "①②③",
]
# Combining marks written after their base (decomposed forms), alone, and stacked.
COMBINING = [
    "cafe\u0301", "nai\u0308ve", "a\u030a", "e\u0301\u0302\u0323", "\u0301start", "Z\u0351\u0353\u0335",
    "n\u0303o", "\u0915\u093f", "\u05e9\u05b8\u05c1", "\u0627\u064e\u0644", "x\u20dd", "o\u0338",
]
CJK = [
    "日本語のテキスト", "中文文本测试", "한국어 텍스트", "漢字かな交じり文", "東京タワー", "北京欢迎你",
    "𠀋𡈽𡌛", "㐀㐁㐂", "豈更車", "a\U0002b820b", "a\U0002b920b", "\U0002b91f\U0002ceaf", "ｶﾀｶﾅ", "〇一二三", "，。！？「」", "ひらがな", "가나다라마바사",
]
EMOJI = [
    "😀", "👍🏽", "👨‍👩‍👧‍👦", "🏳️‍🌈", "🇬🇧🇫🇷", "❤️", "🔞", "🍑🍆", "1️⃣", "🧑🏿‍🚀", "🫠", "🥹", "☺", "✌️",
]
SCRIPTS = [
    "Ελληνικά", "Русский язык", "עברית", "العربية", "हिन्दी", "ภาษาไทย", "ქართული", "Հայերեն",
    "தமிழ்", "ᏣᎳᎩ", "ᚠᚢᚦᚨᚱᚲ", "𐌰𐌱𐌲", "አማርኛ", "ꦧꦱꦗꦮ", "ܣܘܪܝܝܐ", "ꓘꓲꓢꓳ",
]
CONTROL = [
    "\u200b", "\u200c", "\u200d", "\ufeff", "\u00ad", "\u202e", "\u2066", "\u0000", "\u0007", "\u001b",
    "\u007f", "\u0085", "\u009f", "\ufffd", "\ue000", "\U000f0000", "\U000e0041", "\u061c", "\u2060",
    "\u0378", "\U0001fbff",
]
SPACES = [
    " ", "  ", "\t", "\n", "\r\n", "\u00a0", "\u2003", "\u3000", "\u2028", "\u2029", "\u1680",
    "\u202f", "\u205f", "\u000b", "\u000c", "\u001c", "\u0085", "   \t\t\n\n   ",
]
PUNCT = list("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~") + [
    "«", "»", "—", "–", "‑", "…", "‘", "’", "“", "”", "¡", "¿", "§", "¶", "†", "‡", "•", "·", "€",
    "£", "¥", "©", "®", "™", "°", "±", "×", "÷", "¬", "¦", "¨", "´", "¸", "¯", "₿", "∞", "√", "≠",
    "⟨", "⟩", "〈", "〉", "【", "】", "〜", "゠", "꙳", "﹏", "＿", "／",
]
SPECIAL = ["[CLS]", "[SEP]", "[PAD]", "[MASK]", "[UNK]", "[cls]", "[ SEP ]", "x[MASK]y", "[SEP][SEP]"]


def _pick(rng, items, n):
    return [rng.choice(items) for _ in range(n)]


def _english(rng, n):
    return " ".join(_pick(rng, WORDS, n))


def texts():
    """At least 2,000 texts; the first ones are hand-picked, the rest drawn from a fixed seed."""
    out = []
    for family in (ACCENTED, COMBINING, CJK, EMOJI, SCRIPTS, PUNCT, SPECIAL):
        out.extend(family)
    out.extend("a" + c + "b" for c in CONTROL)
    out.extend("a" + s + "b" for s in SPACES)
    out.extend([
        "", " ", "\t\n", "\u200b", "a", "A", "I", "x" * 99, "x" * 100, "x" * 101, "é" * 100, "é" * 101,
        "日" * 200, "word " * 126, "word " * 127, "word " * 128, "word " * 400, "supercalifragilistic" * 8,
    ])
    rng = random.Random(20270101)
    families = [
        lambda: _english(rng, rng.randint(1, 30)),
        lambda: _english(rng, rng.randint(100, 260)),  # beyond the 128-token limit
        lambda: " ".join(_pick(rng, WORDS + ACCENTED, rng.randint(2, 20))),
        lambda: " ".join(_pick(rng, WORDS, 3) + _pick(rng, COMBINING, 2) + _pick(rng, WORDS, 3)),
        lambda: "".join(_pick(rng, CJK + WORDS, rng.randint(2, 12))),
        lambda: " ".join(_pick(rng, WORDS + EMOJI, rng.randint(2, 20))),
        lambda: "".join(_pick(rng, WORDS + EMOJI + PUNCT, rng.randint(2, 30))),
        lambda: " ".join(_pick(rng, SCRIPTS + WORDS + CJK, rng.randint(2, 16))),
        lambda: "".join(w + rng.choice(CONTROL) for w in _pick(rng, WORDS, rng.randint(2, 12))),
        lambda: "".join(w + rng.choice(SPACES) * rng.randint(1, 6) for w in _pick(rng, WORDS, rng.randint(1, 12))),
        lambda: " ".join(_pick(rng, WORDS + SPECIAL, rng.randint(2, 12))),
        lambda: "".join(_pick(rng, PUNCT + WORDS + SPACES, rng.randint(5, 40))),
        lambda: "".join(chr(rng.choice(_RANGES_FLAT)) for _ in range(rng.randint(1, 40))),
        lambda: _english(rng, 20).upper() + " " + " ".join(_pick(rng, ACCENTED, 4)).upper(),
        lambda: " ".join(_pick(rng, CJK + EMOJI + SCRIPTS + ACCENTED + COMBINING, rng.randint(40, 120))),
    ]
    while len(out) < 2400:
        out.append(families[len(out) % len(families)]())
    return out


# Code points drawn from long-standing blocks (Latin, Greek, Cyrillic, Arabic, Devanagari, Thai,
# symbols, CJK, Hangul, emoji), so that the comparison tests the tokenizer and not two Unicode
# versions' idea of a newly assigned character.
_RANGES = [(0x20, 0x7E), (0xA0, 0x24F), (0x300, 0x36F), (0x370, 0x3FF), (0x400, 0x4FF), (0x600, 0x6FF),
           (0x900, 0x97F), (0xE00, 0xE7F), (0x2000, 0x206F), (0x2100, 0x22FF), (0x3000, 0x30FF),
           (0x4E00, 0x4FFF), (0xAC00, 0xACFF), (0xFF00, 0xFFEF), (0x1F300, 0x1F64F)]
_RANGES_FLAT = [c for lo, hi in _RANGES for c in range(lo, hi + 1)]
