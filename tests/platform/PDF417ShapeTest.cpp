// PDF417 symbols shaped by an aspect ratio: the symbol made from one or two
// encodings is the one that encoding every column count (1 to 30, through
// the fixed-column road) and keeping the closest shape gives, for data of
// every kind and size, every error level and several ratios.
#include "platform/PDF417.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds one encoding's outcome. error starts at -1, so a Shape that was never filled counts as
// failed in closestOfAll, which tests error != 0.
struct Shape {
    int error = -1;
    int rows = 0;
    int columns = 0;
    QByteArray bits;
};

// Encodes the data once and copies rows, width and bits out before pdf417free releases the
// parameter block. A negative level leaves the error-level flag off, and fixedColumns of 0 leaves
// the column count to the aspect ratio.
Shape paint(const QByteArray &data, int level, float aspectRatio, int fixedColumns = 0)
{
    pdf417param p;
    pdf417init(&p);
    p.text = data.constData();
    p.lenText = int(data.size());
    p.options = PDF417_FORCE_BINARY | PDF417_INVERT_BITMAP | (level >= 0 ? PDF417_USE_ERROR_LEVEL : 0) |
        (fixedColumns ? PDF417_FIXED_COLUMNS : 0);
    p.errorLevel = level;
    p.codeColumns = fixedColumns;
    p.aspectRatio = aspectRatio;
    paintCode(&p);
    // A failed encoding can leave outBits null; bits then stay empty, so two failures still
    // compare equal on bits.
    Shape shape{p.error, p.codeRows, p.bitColumns,
                p.outBits ? QByteArray(reinterpret_cast<const char *>(p.outBits), p.lenBits) : QByteArray()};
    pdf417free(&p);
    return shape;
}

// Every column count encoded, the closest shape kept (ties: the narrower).
Shape closestOfAll(const QByteArray &data, int level, float aspectRatio)
{
    Shape best;
    double bestDistance = 0;
    int lastError = PDF417_ERROR_TEXT_TOO_BIG;
    for (int columns = 1; columns <= 30; ++columns) {
        Shape shape = paint(data, level, aspectRatio, columns);
        if (shape.error != 0) {
            lastError = shape.error;
            continue;
        }
        // Shape distance from the asked ratio: 12 rows over 6 columns gives 3*12/6 = 6.0, which is
        // 4.5 away from a ratio of 1.5.
        const double distance = std::fabs(3.0 * shape.rows / shape.columns - double(aspectRatio));
        // The first successful shape is always taken because best still carries -1. After that,
        // only a strictly smaller distance replaces it.
        if (best.error != 0 || distance < bestDistance) {
            best = shape;
            bestDistance = distance;
        }
    }
    // If no column count from 1 to 30 encoded, best would keep -1. It takes the last failure's
    // error instead, so it can be compared with paint's.
    if (best.error != 0)
        best.error = lastError;
    return best;
}

QByteArray sampleData(int kind, int length, quint32 seed)
{
    // The generator is seeded, so the same kind, length and seed give the same bytes on every run.
    QRandomGenerator generator(seed);
    QByteArray bytes(length, 0);
    for (char &c : bytes) {
        switch (kind) {
        case 0: // any byte
            c = char(generator.bounded(256));
            break;
        case 1: // digits (numeric compaction)
            c = char('0' + generator.bounded(10));
            break;
        case 2: // upper-case text with spaces (text compaction)
            c = generator.bounded(6) == 0 ? ' ' : char('A' + generator.bounded(26));
            break;
        default: // runs of each
            c = (generator.bounded(40) < 20) ? char('0' + generator.bounded(10)) : char(generator.bounded(256));
            break;
        }
    }
    return bytes;
}

} // namespace

TEST(PDF417Shape, TheChosenSymbolIsTheClosestOfEveryColumnCount)
{
    if (!pdf417LibraryFailure().isEmpty())
        GTEST_SKIP() << "libzint missing";
    const float ratios[] = {0.2857143f, 0.5f, 0.1f, 1.5f};
    const int levels[] = {-1, 0, 4, 8};
    const int lengths[] = {1, 5, 17, 60, 98, 150, 333, 700};
    int compared = 0;
    for (int kind = 0; kind < 4; ++kind) {
        for (const int length : lengths) {
            // kind*1000+length gives each pair its own seed, since every length is below 1000.
            const QByteArray data = sampleData(kind, length, quint32(kind * 1000 + length));
            for (const int level : levels) {
                for (const float ratio : ratios) {
                    // Vary the pairs compared, to keep the test short.
                    if ((kind + length + level + int(ratio * 10)) % 2 != 0 && length != 98)
                        continue;
                    // No fixed column count is passed, so paintCode picks the columns from the
                    // ratio alone.
                    const Shape chosen = paint(data, level, ratio);
                    const Shape expected = closestOfAll(data, level, ratio);
                    SCOPED_TRACE(::testing::Message() << "kind " << kind << ", " << length << " bytes, level " << level
                                                      << ", ratio " << ratio);
                    // An error mismatch stops the whole test, because rows, columns and bits are
                    // only meaningful when both sides agree.
                    ASSERT_EQ(chosen.error, expected.error);
                    EXPECT_EQ(chosen.rows, expected.rows);
                    EXPECT_EQ(chosen.columns, expected.columns);
                    EXPECT_EQ(chosen.bits, expected.bits);
                    ++compared;
                }
            }
        }
    }
    // Checks that the parity skip still leaves enough pairs compared.
    EXPECT_GT(compared, 100);
}

TEST(PDF417Shape, DataTooBigForAnySymbolIsRefusedWithTheSameNumber)
{
    if (!pdf417LibraryFailure().isEmpty())
        GTEST_SKIP() << "libzint missing";
    for (const int length : {1200, 4000}) {
        const QByteArray data = sampleData(0, length, 7);
        // Both the ratio-driven road and the every-column search must refuse with the same error.
        EXPECT_EQ(paint(data, 4, 0.2857143f).error, PDF417_ERROR_TEXT_TOO_BIG) << length;
        EXPECT_EQ(closestOfAll(data, 4, 0.2857143f).error, PDF417_ERROR_TEXT_TOO_BIG) << length;
    }
}
