// On the local service's connect page: the pairing code the desktop program put in the address's
// fragment (#code=NNNNNN) goes to the service worker, which pairs with this page's origin; the page
// then shows its pairing-done or pairing-failed section in place of pairing-connecting.

const code = new URLSearchParams(location.hash.slice(1)).get('code');

function show(id) {
  for (const section of document.querySelectorAll('main > section[id^="pairing-"]')) section.hidden = section.id !== id;
}

if (code) {
  chrome.runtime.sendMessage({ kind: 'pair_from_page', base: location.origin, code })
    .then((paired) => show(paired ? 'pairing-done' : 'pairing-failed'), () => show('pairing-failed'));
} else {
  show('pairing-failed');
}
