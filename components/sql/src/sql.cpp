/*
 * Composes SQL as text plus an ordered list of values, where each `?` written by `param` belongs
 * to the value at the same position in the list. The query builders only store their clauses;
 * `build()` then writes them into a fresh `Statement` in the order SQL demands, whatever order the
 * setters were called in. Predicates are small statements of their own, and appending one brings
 * its text and its values along together. A part's build error and its loss of reusability travel
 * with it into the whole.
 */
#include "tamsel/sql/sql.hpp"

#include <fmt/format.h>

#include <iterator>
#include <utility>

namespace tamsel::sql {

Statement& Statement::sql(SqlText piece) {
    m_text.append(piece.view());
    return *this;
}

// Backticks inside the name are doubled, so the quoted name cannot end early: a`b is written as
// `a``b`.
Statement& Statement::identifier(SqlText name) {
    m_text.push_back('`');
    for (char c : name.view()) {
        if (c == '`') m_text.push_back('`');
        m_text.push_back(c);
    }
    m_text.push_back('`');
    return *this;
}

// The qualified form gives `counter`.`value`, the bare form just `value`. SET targets, insert
// columns, conflict targets and RETURNING use the bare form here.
Statement& Statement::column(Column column, ColumnForm form) {
    if (form == ColumnForm::Qualified) {
        identifier(column.table);
        m_text.push_back('.');
    }
    return identifier(column.name);
}

Statement& Statement::columns(std::span<const Column> columns, ColumnForm form) {
    bool first = true;
    for (const Column& c : columns) {
        if (!first) sql(", ");
        first = false;
        column(c, form);
    }
    return *this;
}

// Placeholder and value are added in one step. Adding one without the other would shift every
// later value to the wrong `?`.
Statement& Statement::param(SqlValue value) {
    m_text.push_back('?');
    m_params.push_back(std::move(value));
    return *this;
}

// Text and values both go at the end, so the numbering of placeholders stays in step: a statement
// with two values that takes in a part with one ends with that part's value third.
Statement& Statement::append(Statement&& part) {
    m_text.append(part.m_text);
    // With no values of its own the statement takes over the part's whole vector; otherwise the
    // values are moved over one by one behind those already there.
    if (m_params.empty()) {
        m_params = std::move(part.m_params);
    } else {
        m_params.insert(m_params.end(), std::make_move_iterator(part.m_params.begin()),
                        std::make_move_iterator(part.m_params.end()));
    }
    // One part that is not reusable makes the whole not reusable, and no later part can turn that
    // back.
    if (!part.m_reusable) m_reusable = false;
    // The earliest build error wins; errors of later parts do not overwrite it.
    if (part.m_build_error && !m_build_error) m_build_error = part.m_build_error;
    return *this;
}

// Copies the values and leaves the part as it was, so the same part can be appended again.
Statement& Statement::append(const Statement& part) {
    m_text.append(part.m_text);
    m_params.insert(m_params.end(), part.m_params.begin(), part.m_params.end());
    if (!part.m_reusable) m_reusable = false;
    if (part.m_build_error && !m_build_error) m_build_error = part.m_build_error;
    return *this;
}

namespace {

// Development output shows text and numbers themselves, other output just the type and, for text,
// the size: hello becomes `text "hello"` or `text (5 bytes)`. Blob content is left out in both
// modes.
std::string printable_value(const SqlValue& value, ValueDisplay display) {
    switch (value.type) {
        case SqlValue::Type::Null: return "NULL";
        case SqlValue::Type::Text:
            return display == ValueDisplay::Development ? fmt::format("text {:?}", value.bytes)
                                                        : fmt::format("text ({} bytes)", value.bytes.size());
        case SqlValue::Type::BigInt:
            return display == ValueDisplay::Development ? fmt::format("bigint {}", value.number) : "bigint";
        case SqlValue::Type::Integer:
            return display == ValueDisplay::Development ? fmt::format("integer {}", value.number) : "integer";
        case SqlValue::Type::Blob: return fmt::format("blob ({} bytes)", value.bytes.size());
    }
    // Reached if the type holds a number that matches none of the enumerators, as the switch has
    // no default.
    return "?";
}

}  // namespace

// The values follow the SQL as a trailing `--` comment, for example `... LIMIT ? -- [bigint 1]`.
// The statement text itself is printed in full in both display modes.
std::string Statement::printable(ValueDisplay display) const {
    std::string out = m_text;
    if (m_params.empty()) return out;
    out.append(" -- [");
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        if (i > 0) out.append(", ");
        out.append(printable_value(m_params[i], display));
    }
    out.push_back(']');
    return out;
}

// The outer parentheses keep the comparison in one piece when it is combined with others. A bound
// NULL matches no row, since SQL's `= NULL` is never true; `is_null` is the test for that.
Predicate eq(Column column, SqlValue value) {
    Predicate p;
    p.m_sql.sql("(").column(column).sql(" = ").param(std::move(value)).sql(")");
    return p;
}

// As with `eq`, a NULL on either side makes the comparison NULL, so rows whose column is NULL are
// not returned by it.
Predicate ne(Column column, SqlValue value) {
    Predicate p;
    p.m_sql.sql("(").column(column).sql(" != ").param(std::move(value)).sql(")");
    return p;
}

Predicate ge(Column column, SqlValue value) {
    Predicate p;
    p.m_sql.sql("(").column(column).sql(" >= ").param(std::move(value)).sql(")");
    return p;
}

Predicate is_null(Column column) {
    Predicate p;
    p.m_sql.sql("(").column(column).sql(" IS NULL").sql(")");
    return p;
}

// Compares two columns and binds no value, which suits the ON condition of a join.
Predicate columns_equal(Column left, Column right) {
    Predicate p;
    p.m_sql.sql("(").column(left).sql(" = ").column(right).sql(")");
    return p;
}

// As an overloaded operator this does not short-circuit: both sides are built in full. The left
// side's values go in before the right side's, matching the order of their placeholders.
Predicate operator&&(Predicate left, Predicate right) {
    Predicate p;
    p.m_sql.sql("(").append(std::move(left.m_sql)).sql(" AND ").append(std::move(right.m_sql)).sql(")");
    return p;
}

// Without the outer parentheses, `a OR b` joined to `c` by AND would be read as `a OR (b AND c)`,
// because AND binds tighter.
Predicate operator||(Predicate left, Predicate right) {
    Predicate p;
    p.m_sql.sql("(").append(std::move(left.m_sql)).sql(" OR ").append(std::move(right.m_sql)).sql(")");
    return p;
}

void write_plus(Statement& statement, Column column, std::int64_t amount) {
    statement.sql("(").column(column, ColumnForm::Qualified).sql(" + ").param(SqlValue::big_int(amount)).sql(")");
}

// The target left of `=` must be a bare name, as SQLite takes no table prefix there. An increment
// reads the stored value through the qualified name: adding 5 gives `value` = (`counter`.`value` +
// ?) with 5 bound. An empty list writes nothing, so callers deal with that case.
void write_set_list(Statement& statement, const SetList& list) {
    bool first = true;
    for (const Assignment& a : list) {
        if (!first) statement.sql(", ");
        first = false;
        statement.column(a.column, ColumnForm::Bare).sql(" = ");
        if (a.form == Assignment::Form::Increment) {
            statement.sql("(").column(a.column, ColumnForm::Qualified).sql(" + ").param(a.value).sql(")");
        } else {
            statement.param(a.value);
        }
    }
}

// Entries without a value are left out, so the database fills in the column's default. An entry
// set to SQL NULL does have a value and is listed.
void write_insert_columns(Statement& statement, const InsertRecord& record) {
    bool first = true;
    for (const InsertEntry& e : record) {
        if (!e.value) continue;
        if (!first) statement.sql(", ");
        first = false;
        statement.column(e.column, ColumnForm::Bare);
    }
}

// Must skip the same entries in the same order as `write_insert_columns`, or values would land in
// the wrong columns. Of three entries with the middle one unset, both write two items.
void write_insert_values(Statement& statement, const InsertRecord& record) {
    bool first = true;
    for (const InsertEntry& e : record) {
        if (!e.value) continue;
        if (!first) statement.sql(", ");
        first = false;
        statement.param(*e.value);
    }
}

// Also true for a record with no entries at all.
bool insert_values_empty(const InsertRecord& record) {
    for (const InsertEntry& e : record) {
        if (e.value) return false;
    }
    return true;
}

Select Select::count() {
    Select s;
    s.m_count = true;
    return s;
}

Select& Select::distinct() {
    m_distinct = true;
    return *this;
}

Select& Select::from(Table table) {
    m_from = table;
    return *this;
}

// Holds a single join; a second call replaces the first. Table and condition are set together,
// which is what lets `build` dereference the condition after checking just the table.
Select& Select::inner_join(Table table, Predicate on) {
    m_join = table;
    m_on = std::move(on);
    return *this;
}

// Replaces an earlier predicate instead of adding to it; join several conditions with `&&`
// beforehand.
Select& Select::where(Predicate predicate) {
    m_where = std::move(predicate);
    return *this;
}

// Calls add up, and the first column given is the main sort key.
Select& Select::order_by(Column column, Order order) {
    m_order.push_back({column, order});
    return *this;
}

Select& Select::limit(std::int64_t limit) {
    m_limit = limit;
    return *this;
}

// Values are bound in the order the clauses are written: join condition, WHERE, then LIMIT.
Statement Select::build() const {
    Statement s;
    s.sql("SELECT ");
    if (m_distinct) s.sql("DISTINCT ");
    if (m_count) {
        s.sql("COUNT(*)");
    } else {
        s.columns(m_columns, ColumnForm::Qualified);
    }
    if (m_from) s.sql(" FROM ").table(*m_from);
    if (m_join) s.sql(" INNER").sql(" JOIN ").table(*m_join).sql(" ON ").append(m_on->sql());
    if (m_where) s.sql(" WHERE ").append(m_where->sql());
    if (!m_order.empty()) {
        s.sql(" ORDER BY ");
        bool first = true;
        for (const OrderItem& item : m_order) {
            if (!first) s.sql(", ");
            first = false;
            s.column(item.column, ColumnForm::Qualified).sql(item.order == Order::Asc ? SqlText(" ASC") : SqlText(" DESC"));
        }
    }
    if (m_limit) s.sql(" LIMIT ").param(SqlValue::big_int(*m_limit));
    return s;
}

Insert& Insert::values(InsertRecord record) {
    m_record = std::move(record);
    return *this;
}

Insert& Insert::on_conflict(std::vector<Column> target) {
    m_on_conflict = true;
    m_target = std::move(target);
    return *this;
}

// An empty update list is what stands for DO NOTHING, so of `do_nothing` and `do_update` the later
// call wins. Neither shows in the statement unless `on_conflict` was called.
Insert& Insert::do_nothing() {
    m_update.clear();
    return *this;
}

Insert& Insert::do_update(SetList list) {
    m_update = std::move(list);
    return *this;
}

Insert& Insert::returning(std::vector<Column> columns) {
    m_returning = std::move(columns);
    return *this;
}

Statement Insert::build() const {
    Statement s;
    switch (m_verb) {
        case InsertVerb::Insert: s.sql("INSERT INTO "); break;
        case InsertVerb::InsertOrIgnore: s.sql("INSERT OR IGNORE INTO "); break;
        case InsertVerb::Replace: s.sql("REPLACE INTO "); break;
    }
    s.table(m_table).sql(" ");
    // SQLite does not accept an empty column list, so a row made up of defaults alone needs this
    // form.
    if (insert_values_empty(m_record)) {
        s.sql("DEFAULT VALUES");
    } else {
        s.sql("(");
        write_insert_columns(s, m_record);
        s.sql(") VALUES (");
        write_insert_values(s, m_record);
        s.sql(")");
    }
    if (m_on_conflict) {
        s.sql(" ON CONFLICT");
        if (!m_target.empty()) s.sql(" (").columns(m_target, ColumnForm::Bare).sql(")");
        // DO UPDATE is written when there is both a conflict target and something to assign; any
        // other combination becomes DO NOTHING.
        if (m_update.empty() || m_target.empty()) {
            s.sql(" DO NOTHING");
        } else {
            s.sql(" DO UPDATE SET ");
            write_set_list(s, m_update);
        }
    }
    if (!m_returning.empty()) s.sql(" RETURNING ").columns(m_returning, ColumnForm::Bare);
    return s;
}

Update& Update::set(SetList list) {
    m_set = std::move(list);
    return *this;
}

Update& Update::where(Predicate predicate) {
    m_where = std::move(predicate);
    return *this;
}

Statement Update::build() const {
    Statement s;
    s.sql("UPDATE ").table(m_table).sql(" SET ");
    // SET with nothing after it is not valid SQL, so the statement is marked as failed; the text
    // is still completed.
    if (m_set.empty()) s.fail_building("an UPDATE needs at least one assignment");
    write_set_list(s, m_set);
    // Without a predicate the update applies to every row of the table.
    if (m_where) s.sql(" WHERE ").append(m_where->sql());
    return s;
}

Delete& Delete::where(Predicate predicate) {
    m_where = std::move(predicate);
    return *this;
}

// Without a predicate this deletes every row of the table.
Statement Delete::build() const {
    Statement s;
    s.sql("DELETE FROM ").table(m_table);
    if (m_where) s.sql(" WHERE ").append(m_where->sql());
    return s;
}

}  // namespace tamsel::sql
