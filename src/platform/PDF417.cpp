#include "PDF417.h"

#include "platform/LateLibrary.h"

#include <QDebug>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// libzint is loaded when the first symbol is made; the program does not
// link it. Its soname (libzint.so.MAJOR.MINOR) is that of the library whose
// header this file is built with, as the symbol record's layout is.
struct Zint {
    decltype(&::ZBarcode_Create) create = nullptr;
    decltype(&::ZBarcode_Encode) encode = nullptr;
    decltype(&::ZBarcode_Delete) remove = nullptr;
    QString failure;
};

const Zint &zint()
{
    static const Zint loaded = [] {
        Zint api;
        LateLibrary library(QStringLiteral("zint"), QStringLiteral(TOLVANE_ZINT_SOVERSION));
        library.resolve(api.create, "ZBarcode_Create");
        library.resolve(api.encode, "ZBarcode_Encode");
        library.resolve(api.remove, "ZBarcode_Delete");
        api.failure = library.failure();
        if (!api.failure.isEmpty())
            qWarning().noquote() << QStringLiteral("PDF417 symbols cannot be made: %1").arg(api.failure);
        return api;
    }();
    return loaded;
}

// Only once zint() has answered no failure.
struct SymbolDeleter {
    void operator()(zint_symbol *symbol) const { zint().remove(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

constexpr int kMaxDataColumns = 30;
constexpr int kRowHeightInModules = 3;

// Encodes with a data-column count (0 = the library's choice); the symbol,
// or nothing with the library's error code in error.
Symbol encode(const pdf417param &param, int columns, int *error)
{
    Symbol symbol(zint().create());
    if (!symbol) {
        *error = ZINT_ERROR_MEMORY;
        return nullptr;
    }
    symbol->symbology = BARCODE_PDF417;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = (param.options & PDF417_USE_ERROR_LEVEL) ? param.errorLevel : -1;
    symbol->option_2 = columns;
    const int result = zint().encode(symbol.get(), reinterpret_cast<const unsigned char *>(param.text), param.lenText);
    if (result >= ZINT_ERROR) {
        *error = result;
        return nullptr;
    }
    *error = 0;
    return symbol;
}

int errorNumber(int zintError)
{
    switch (zintError) {
    case ZINT_ERROR_TOO_LONG:
        return PDF417_ERROR_TEXT_TOO_BIG;
    case ZINT_ERROR_INVALID_OPTION:
    case ZINT_ERROR_INVALID_DATA:
        return PDF417_ERROR_INVALID_PARAMS;
    default:
        return PDF417_ERROR_LIBRARY;
    }
}

// Choosing the columns. A PDF417 symbol of c data columns is 69 + 17c
// modules wide and holds max(3, ceil(n / c)) rows, where n, the number of
// codewords the data, its length descriptor and its error correction take,
// depends on the data and the level alone; a column count that needs more
// than 90 rows cannot hold the data. So the symbol of every column count
// follows from n, and one encoded symbol of c columns and r rows narrows n
// to ((r - 1)c, rc] (to [1, 3c] for three rows; a refusal says n > 90c).
// The shape closest to the aspect ratio is found by encoding the column
// count that is best for the likely n, and then only another column count
// when the n still possible do not all choose the one encoded.

constexpr int kMinRows = 3;
constexpr int kMaxRows = 90;
// More codewords than any symbol holds.
constexpr int kMaxCodewords = 929;

int rowsFor(int codewords, int columns) { return std::max(kMinRows, (codewords + columns - 1) / columns); }

// The column count whose symbol for n codewords is closest to the aspect
// ratio (ties to the narrower), or 0 when no column count holds them.
int bestColumns(int codewords, double aspectRatio)
{
    int best = 0;
    double bestDistance = 0;
    for (int columns = 1; columns <= kMaxDataColumns; ++columns) {
        const int rows = rowsFor(codewords, columns);
        if (rows > kMaxRows)
            continue;
        const double ratio = double(rows * kRowHeightInModules) / double(69 + 17 * columns);
        const double distance = std::fabs(ratio - aspectRatio);
        if (!best || distance < bestDistance) {
            best = columns;
            bestDistance = distance;
        }
    }
    return best;
}

// The likely codeword count of the data: byte compaction (five codewords
// for six bytes, and a latch), the length descriptor, and the error
// correction of the level (or of the level the library picks by size).
int likelyCodewords(const pdf417param &param)
{
    const int data = 2 + (param.lenText * 5 + 5) / 6;
    int level = (param.options & PDF417_USE_ERROR_LEVEL) ? param.errorLevel : -1;
    if (level < 0)
        level = data <= 40 ? 2 : data <= 160 ? 3 : data <= 320 ? 4 : 5;
    return std::min(kMaxCodewords - 1, data + (2 << level));
}

// The symbol whose shape is closest to the aspect ratio, as encoding every
// column count and keeping the closest would choose it.
Symbol encodeByAspectRatio(const pdf417param &param, int *error)
{
    const double aspectRatio = double(param.aspectRatio);
    // The codeword counts still possible.
    int low = 1;
    int high = kMaxCodewords - 1;
    int columns = bestColumns(likelyCodewords(param), aspectRatio);
    bool encoded[kMaxDataColumns + 1] = {};
    while (columns > 0 && !encoded[columns]) {
        encoded[columns] = true;
        int columnError = 0;
        Symbol symbol = encode(param, columns, &columnError);
        if (symbol) {
            const int rows = symbol->rows;
            low = std::max(low, rows <= kMinRows ? 1 : (rows - 1) * columns + 1);
            high = std::min(high, rows * columns);
        } else if (columnError == ZINT_ERROR_TOO_LONG) {
            low = std::max(low, kMaxRows * columns + 1);
        } else {
            break; // another refusal: the search below says what holds
        }
        if (low > high)
            break; // more than any symbol holds, or an answer not foreseen
        // The first codeword count still possible that would choose
        // another column count than the one encoded; none: it is the one.
        int other = 0;
        for (int n = low; n <= high && !other; ++n) {
            if (const int choice = bestColumns(n, aspectRatio); choice != columns)
                other = choice;
        }
        if (!other && symbol) {
            *error = 0;
            return symbol;
        }
        columns = other;
    }

    // Every column count, keeping the closest.
    Symbol best;
    double bestDistance = 0;
    int lastError = 0;
    for (int c = 1; c <= kMaxDataColumns; ++c) {
        int columnError = 0;
        Symbol symbol = encode(param, c, &columnError);
        if (!symbol) {
            lastError = columnError;
            continue;
        }
        const double ratio = double(symbol->rows * kRowHeightInModules) / double(symbol->width);
        const double distance = std::fabs(ratio - aspectRatio);
        if (!best || distance < bestDistance) {
            best = std::move(symbol);
            bestDistance = distance;
        }
    }
    *error = best ? 0 : lastError;
    return best;
}

} // namespace

void pdf417init(pdf417param *param)
{
    std::memset(param, 0, sizeof *param);
    param->aspectRatio = 0.5f;
}

void pdf417free(pdf417param *param)
{
    std::free(param->outBits);
    param->outBits = nullptr;
    param->lenBits = 0;
    param->bitColumns = 0;
    param->codeRows = 0;
}

void paintCode(pdf417param *param)
{
    pdf417free(param);
    param->error = PDF417_ERROR_SUCCESS;
    const bool fixedColumns = (param->options & PDF417_FIXED_COLUMNS) != 0;
    if (!param->text || param->lenText <= 0 ||
        ((param->options & PDF417_USE_ERROR_LEVEL) && (param->errorLevel < 0 || param->errorLevel > 8)) ||
        (fixedColumns && (param->codeColumns < 1 || param->codeColumns > kMaxDataColumns))) {
        param->error = PDF417_ERROR_INVALID_PARAMS;
        return;
    }
    if (!zint().failure.isEmpty()) {
        param->error = PDF417_ERROR_LIBRARY;
        return;
    }
    int zintError = 0;
    Symbol symbol =
        fixedColumns ? encode(*param, param->codeColumns, &zintError) : encodeByAspectRatio(*param, &zintError);
    if (!symbol) {
        param->error = errorNumber(zintError);
        return;
    }
    const int rowBytes = symbol->width / 8 + 1;
    const int length = rowBytes * symbol->rows;
    auto *bits = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(length), 1));
    if (!bits) {
        param->error = PDF417_ERROR_LIBRARY;
        return;
    }
    const bool invert = (param->options & PDF417_INVERT_BITMAP) != 0;
    for (int row = 0; row < symbol->rows; ++row) {
        unsigned char *out = bits + row * rowBytes;
        if (invert)
            std::memset(out, 0xFF, static_cast<size_t>(rowBytes));
        for (int column = 0; column < symbol->width; ++column) {
            // libzint keeps a row's modules least significant bit first.
            const bool bar = (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (column & 7));
            if (bar != invert)
                out[column >> 3] |= mask;
            else
                out[column >> 3] &= static_cast<unsigned char>(~mask);
        }
    }
    param->outBits = bits;
    param->lenBits = length;
    param->bitColumns = symbol->width;
    param->codeRows = symbol->rows;
}

QString pdf417LibraryFailure() { return zint().failure; }
