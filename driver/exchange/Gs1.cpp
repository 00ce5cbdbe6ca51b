/*
 * Holds the table of application identifiers and uses it to rewrite raw GS1 codes. The compact
 * rows in kRows are expanded at compile time into kTable, which gs1Table exposes and findAI
 * searches. barcodeEnc decides whether a barcode qualifies and calls GS1ToHRI, which cuts the code
 * field by field; an empty result there makes barcodeEnc fall back to the input.
 */
#include "Gs1.h"

namespace Exchange {
namespace {

enum Kind : bool { kFixed = false, kVariable = true };

// The table as rows of identifiers sharing one kind and length. An identifier
// written with a trailing 'n' is a family: the ten identifiers with the
// digits 0 to 9 in its place, in that order.
struct Row {
    const char* ids;
    Kind kind;
    std::uint64_t length;
};

// Identifiers in a row are separated by blanks. The row from 310n to 316n, for example, makes 7 *
// 10 = 70 entries. A change in the number of identifiers needs a matching kGS1TableSize, or the
// static_assert below stops the build.
constexpr Row kRows[] = {
    {"00", kFixed, 18},
    {"01 02", kFixed, 14},
    {"10", kVariable, 20},
    {"11 12 13 15 17", kFixed, 6},
    {"20", kFixed, 2},
    {"21", kVariable, 20},
    {"22", kFixed, 29},
    {"240 241 250 251", kVariable, 30},
    {"252", kFixed, 2},
    {"30", kVariable, 8},
    {"310n 311n 312n 313n 314n 315n 316n", kFixed, 6},
    {"320n 321n 322n 323n 324n 325n 326n 327n 328n 329n", kFixed, 6},
    {"330n 331n 332n 333n 334n 335n 336n 337n", kFixed, 6},
    {"340n 341n 342n 343n 344n 345n 346n 347n 348n 349n", kFixed, 6},
    {"350n 351n 352n 353n 354n 355n 356n 357n", kFixed, 6},
    {"360n 361n 362n 363n 364n 365n 366n 367n 368n 369n", kFixed, 6},
    {"37", kVariable, 8},
    {"390n", kVariable, 15},
    {"391n", kVariable, 18},
    {"392n", kVariable, 15},
    {"393n", kVariable, 18},
    {"400 401", kVariable, 30},
    {"402", kFixed, 17},
    {"403", kVariable, 30},
    {"410 411 412 413 414 415", kFixed, 13},
    {"420", kVariable, 20},
    {"421", kVariable, 12},
    {"422", kFixed, 3},
    {"7001", kFixed, 13},
    {"7002", kVariable, 30},
    {"8001", kFixed, 14},
    {"8002", kVariable, 20},
    {"8003", kVariable, 34},
    {"8004", kVariable, 30},
    {"8005", kFixed, 6},
    {"8006", kFixed, 18},
    {"8007", kVariable, 30},
    {"8008", kVariable, 12},
    {"8018", kFixed, 18},
    {"8020", kFixed, 25},
    {"8100", kFixed, 10},
    {"8101", kFixed, 14},
    {"8102", kFixed, 6},
    {"90", kVariable, 30},
    {"91 92 93 94 95 96 97 98 99", kVariable, 90},
};

// Expands the rows in order; `count` receives the number of entries made
// (checked against the table size at compile time).
constexpr std::array<GS1_AI, kGS1TableSize> expand(std::size_t& count) {
    std::array<GS1_AI, kGS1TableSize> table{};
    count = 0;
    for (const Row& row : kRows) {
        const char* p = row.ids;
        while (*p != '\0') {
            while (*p == ' ') ++p;
            std::size_t n = 0;
            while (p[n] != '\0' && p[n] != ' ') ++n;
            const bool family = n > 0 && p[n - 1] == 'n';
            const std::size_t digits = family ? n - 1 : n;
            const int members = family ? 10 : 1;
            for (int m = 0; m < members; ++m) {
                // Entries beyond the table are counted but not stored, so expandedCount can report
                // the real total instead of failing on a write out of bounds.
                if (count < table.size()) {
                    GS1_AI& e = table[count];
                    for (std::size_t i = 0; i < digits; ++i) e.ai[i] = p[i];
                    std::size_t len = digits;
                    // For "310n" and m = 3 this completes "3103" with length 4. The fifth char of
                    // ai keeps its initial zero as the terminator.
                    if (family) e.ai[len++] = static_cast<char>('0' + m);
                    e.aiLength = static_cast<std::uint8_t>(len);
                    e.length = row.length;
                    e.variable = row.kind == kVariable;
                }
                ++count;
            }
            // Moves to the blank or the terminating zero behind the identifier, where the outer
            // loop goes on or ends.
            p += n;
        }
    }
    return table;
}

// Runs the expansion only for its count, for the check that follows.
constexpr std::size_t expandedCount() {
    std::size_t count = 0;
    expand(count);
    return count;
}
static_assert(expandedCount() == kGS1TableSize, "the identifier rows must give exactly the table size");

constexpr std::array<GS1_AI, kGS1TableSize> makeTable() {
    std::size_t count = 0;
    return expand(count);
}

constexpr std::array<GS1_AI, kGS1TableSize> kTable = makeTable();

// The entry whose identifier begins `rest`, first in table order.
const GS1_AI* findAI(std::string_view rest) {
    // A linear search; since no identifier begins another one, the first hit is also the only one.
    for (const GS1_AI& e : kTable) {
        const std::string_view id = e.id();
        if (rest.size() >= id.size() && rest.compare(0, id.size(), id) == 0) return &e;
    }
    return nullptr;
}

std::size_t atMost(std::uint64_t limit, std::size_t available) {
    // The cast is reached only when limit is below a size_t value, so it cannot lose bits.
    return limit < available ? static_cast<std::size_t>(limit) : available;
}

}  // namespace

const std::array<GS1_AI, kGS1TableSize>& gs1Table() { return kTable; }

// Each round takes one identifier and its data off the front of rest. With GS as the separator
// byte, "10ABC", GS, "21XYZ" gives "(10)ABC" in the first round and "(21)XYZ" in the second. Every
// identifier has at least two digits, so rest shrinks each time and the loop ends.
std::string GS1ToHRI(std::string_view raw) {
    std::string out;
    std::string_view rest = raw;
    while (!rest.empty()) {
        const GS1_AI* entry = findAI(rest);
        // Drops the fields already converted too: the caller gets a complete text or none.
        if (entry == nullptr) return std::string();
        const std::string_view id = entry->id();
        rest.remove_prefix(id.size());
        const std::size_t take = atMost(entry->length, rest.size());
        std::string_view data = rest.substr(0, take);
        if (entry->variable) {
            // Searched only within the largest data length, so a GS further on is left for a later
            // field.
            const std::size_t gs = data.find(kGS1GroupSeparator);
            if (gs != std::string_view::npos) {
                data = data.substr(0, gs);
                rest.remove_prefix(gs + 1);  // the GS ends the field and is dropped
            } else {
                rest.remove_prefix(take);
            }
        } else {
            // A fixed field cut short by the end of the code keeps what is there.
            rest.remove_prefix(take);
        }
        out += '(';
        out.append(id.data(), id.size());
        out += ')';
        out.append(data.data(), data.size());
    }
    return out;
}

std::string barcodeEnc(std::string_view barcode, bool parseGS1, std::int64_t minGS1Length) {
    if (!parseGS1 || barcode.size() < static_cast<std::uint64_t>(minGS1Length)) return std::string(barcode);
    // With a minimum of 0 an empty barcode gets this far, and front() must not be called on it.
    if (barcode.empty() || barcode.front() == '(') return std::string(barcode);
    std::string hri = GS1ToHRI(barcode);
    // A barcode that is not empty yields at least one identifier in parentheses, so an empty text
    // here can only mean an unknown identifier.
    if (hri.empty()) return std::string(barcode);
    return hri;
}

}  // namespace Exchange
