#pragma once
// SQL text and binding. Every statement is built from pieces of text fixed at compile time (keywords,
// table and column names) with every value carried as a bound parameter, so no value handed to a
// statement can ever change what it does. The same shape always gives the same text, which is
// what the per-connection cache of prepared statements keys on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::sql {

// A piece of SQL text that exists at compile time. The constructor is consteval: a text that only
// exists at run time cannot become one.
class SqlText {
public:
    template <std::size_t N>
    consteval SqlText(const char (&text)[N]) : m_text(text, N - 1) {
        // A character array that is not a terminated literal does not compile (throwing in a
        // consteval constructor makes the call not a constant expression).
        if (text[N - 1] != '\0') throw "SQL text must be a string literal";
    }

    constexpr std::string_view view() const { return m_text; }
    // Terminated, since every SqlText is a literal.
    constexpr const char* c_str() const { return m_text.data(); }

private:
    std::string_view m_text;
};

struct Table {
    SqlText name;
};

struct Column {
    SqlText table;
    SqlText name;
};

enum class ColumnForm : std::uint8_t {
    Qualified,  // `table`.`column`: select lists, predicates, ORDER BY, right sides of assignments
    Bare,       // `column`: INSERT and conflict-target lists, left sides of assignments, RETURNING
};

// One bound value, tagged with the SQL type it is bound as.
struct SqlValue {
    enum class Type : std::uint8_t { Null, Text, BigInt, Integer, Blob };

    Type type = Type::Null;
    std::string bytes;        // Text and Blob
    std::int64_t number = 0;  // BigInt and Integer

    bool operator==(const SqlValue&) const = default;

    static SqlValue null() { return {}; }
    static SqlValue text(std::string_view value) { return {Type::Text, std::string(value), 0}; }
    static SqlValue text(std::string&& value) { return {Type::Text, std::move(value), 0}; }
    static SqlValue text(const char* value) { return text(std::string_view(value)); }
    static SqlValue big_int(std::int64_t value) { return {Type::BigInt, {}, value}; }
    static SqlValue integer(std::int32_t value) { return {Type::Integer, {}, value}; }
    static SqlValue flag(bool value) { return integer(value ? 1 : 0); }
    static SqlValue blob(std::span<const std::uint8_t> value) {
        return {Type::Blob, std::string(reinterpret_cast<const char*>(value.data()), value.size()), 0};
    }
    static SqlValue nullable_text(const std::optional<std::string>& value) {
        return value ? text(std::string_view(*value)) : null();
    }
    static SqlValue nullable_text(std::optional<std::string_view> value) { return value ? text(*value) : null(); }
    static SqlValue nullable_big_int(std::optional<std::int64_t> value) { return value ? big_int(*value) : null(); }
    static SqlValue nullable_integer(std::optional<std::int32_t> value) { return value ? integer(*value) : null(); }
};

// How a statement's bound values appear in its printable form. Outside a development run the values
// are never shown: URLs, page text, site keys and token digests are browsing data.
enum class ValueDisplay : std::uint8_t { TypesOnly, Development };

// The text of one statement and its parameters in the order of their "?" marks.
class Statement {
public:
    Statement& sql(SqlText piece);
    Statement& identifier(SqlText name);  // `name`, a backtick inside doubled
    Statement& table(Table table) { return identifier(table.name); }
    Statement& column(Column column, ColumnForm form = ColumnForm::Qualified);
    Statement& columns(std::span<const Column> columns, ColumnForm form);
    Statement& param(SqlValue value);  // "?"
    // Appends text and parameters that were built apart (a predicate, an assignment list).
    Statement& append(const Statement& part);
    Statement& append(Statement&& part);

    // The text depends on the data (a variable number of conditions); its prepared form is not kept.
    void mark_unfit_for_reuse() { m_reusable = false; }
    // The statement cannot be built (such as an UPDATE without assignments); running it fails.
    void fail_building(SqlText reason) { m_build_error = reason.view(); }
    std::optional<std::string_view> build_error() const { return m_build_error; }

    const std::string& text() const { return m_text; }
    const std::vector<SqlValue>& params() const { return m_params; }
    bool reusable() const { return m_reusable; }
    bool empty() const { return m_text.empty(); }

    // The text followed by the bound values (or only their types), for diagnostics.
    std::string printable(ValueDisplay display) const;

private:
    std::string m_text;
    std::vector<SqlValue> m_params;
    bool m_reusable = true;
    std::optional<std::string_view> m_build_error;
};

// A predicate tree, every node in its own parentheses; AND and OR chains nest to the left.
class Predicate {
public:
    const Statement& sql() const { return m_sql; }

    friend Predicate eq(Column column, SqlValue value);
    friend Predicate ne(Column column, SqlValue value);
    friend Predicate ge(Column column, SqlValue value);
    friend Predicate is_null(Column column);
    friend Predicate columns_equal(Column left, Column right);
    friend Predicate operator&&(Predicate left, Predicate right);
    friend Predicate operator||(Predicate left, Predicate right);

private:
    Predicate() = default;

    Statement m_sql;
};

Predicate eq(Column column, SqlValue value);
Predicate ne(Column column, SqlValue value);
Predicate ge(Column column, SqlValue value);
Predicate is_null(Column column);
Predicate columns_equal(Column left, Column right);
Predicate operator&&(Predicate left, Predicate right);
Predicate operator||(Predicate left, Predicate right);

// One assignment of a SET or DO UPDATE SET list: a bound value, or the stored value plus an amount.
struct Assignment {
    enum class Form : std::uint8_t { Bound, Increment };

    Column column;
    Form form = Form::Bound;
    SqlValue value;  // the new value, or the increment's amount (a BigInt)
};

using SetList = std::vector<Assignment>;

inline Assignment assign(Column column, SqlValue value) { return {column, Assignment::Form::Bound, std::move(value)}; }
inline Assignment increment(Column column, std::int64_t amount) {
    return {column, Assignment::Form::Increment, SqlValue::big_int(amount)};
}

// "(" `table`.`column` " + ?)" with the amount bound as a 64-bit integer; the right side of an increment.
void write_plus(Statement& statement, Column column, std::int64_t amount);
// The assignments separated by ", ": bare column, " = ", then "?" or the increment.
void write_set_list(Statement& statement, const SetList& list);

// One entry of an insert record. An absent value leaves the column out of both lists, so it takes the
// schema's default; a present NULL keeps the column and binds NULL.
struct InsertEntry {
    Column column;
    std::optional<SqlValue> value;
};

using InsertRecord = std::vector<InsertEntry>;

inline InsertEntry entry(Column column, SqlValue value) { return {column, std::move(value)}; }
inline InsertEntry optional_entry(Column column, std::optional<SqlValue> value) { return {column, std::move(value)}; }

void write_insert_columns(Statement& statement, const InsertRecord& record);
void write_insert_values(Statement& statement, const InsertRecord& record);
bool insert_values_empty(const InsertRecord& record);

enum class Order : std::uint8_t { Asc, Desc };

struct OrderItem {
    Column column;
    Order order = Order::Asc;
};

// SELECT [DISTINCT] list FROM table [INNER JOIN table ON p] [WHERE p] [ORDER BY ...] [LIMIT ?]
class Select {
public:
    explicit Select(std::vector<Column> columns) : m_columns(std::move(columns)) {}
    static Select count();  // the select list "COUNT(*)"

    Select& distinct();
    Select& from(Table table);
    Select& inner_join(Table table, Predicate on);
    Select& where(Predicate predicate);
    Select& order_by(Column column, Order order = Order::Asc);
    Select& limit(std::int64_t limit);

    Statement build() const;

private:
    Select() = default;

    std::vector<Column> m_columns;
    bool m_count = false;
    bool m_distinct = false;
    std::optional<Table> m_from;
    std::optional<Table> m_join;
    std::optional<Predicate> m_on;
    std::optional<Predicate> m_where;
    std::vector<OrderItem> m_order;
    std::optional<std::int64_t> m_limit;
};

enum class InsertVerb : std::uint8_t { Insert, InsertOrIgnore, Replace };

// INSERT INTO table (cols) VALUES (?...) | DEFAULT VALUES [ON CONFLICT [(cols)] action] [RETURNING cols]
class Insert {
public:
    explicit Insert(Table table, InsertVerb verb = InsertVerb::Insert) : m_table(table), m_verb(verb) {}

    Insert& values(InsertRecord record);
    Insert& on_conflict(std::vector<Column> target = {});
    Insert& do_nothing();
    Insert& do_update(SetList list);  // an empty list is written as DO NOTHING
    Insert& returning(std::vector<Column> columns);

    Statement build() const;

private:
    Table m_table;
    InsertVerb m_verb;
    InsertRecord m_record;
    bool m_on_conflict = false;
    std::vector<Column> m_target;
    SetList m_update;
    std::vector<Column> m_returning;
};

// UPDATE table SET list [WHERE p]. An empty list is a query-building failure when the statement runs.
class Update {
public:
    explicit Update(Table table) : m_table(table) {}

    Update& set(SetList list);
    Update& where(Predicate predicate);

    Statement build() const;

private:
    Table m_table;
    SetList m_set;
    std::optional<Predicate> m_where;
};

// DELETE FROM table [WHERE p]
class Delete {
public:
    explicit Delete(Table table) : m_table(table) {}

    Delete& where(Predicate predicate);

    Statement build() const;

private:
    Table m_table;
    std::optional<Predicate> m_where;
};

// SAVEPOINT and friends name their savepoint with one of these compile-time names.
struct SavepointName {
    SqlText name;
};

}  // namespace tamsel::sql
