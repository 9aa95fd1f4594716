#pragma once
// Statement pieces shared by the safe-mark operations: a URL digest is bound as its 32 raw bytes,
// and a link is live while it has no `superseded_at`.

#include <cstdint>

#include "tamsel/domain/media.hpp"
#include "store_sql.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/sql.hpp"

namespace tamsel::store::marks {

using Marks = db::SafeMarks;
using Links = db::SafeMarkUrls;

inline SqlValue digest_value(const domain::Sha256Digest& digest) { return SqlValue::blob(digest.bytes); }

// The live link of a digest to one mark.
inline Predicate live_link_of(const domain::Sha256Digest& url_digest, std::int64_t mark_id) {
    return eq(Links::url_digest, digest_value(url_digest)) &&
           eq(Links::mark_id, SqlValue::big_int(mark_id)) && is_null(Links::superseded_at);
}

}  // namespace tamsel::store::marks
