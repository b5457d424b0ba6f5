#include "printing/customs/PdfPageTree.h"

#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// The text is read as Latin-1: white space, digits and word characters are
// the ASCII ones.
bool isPdfTreeSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isPdfTreeDigit(char c) { return c >= '0' && c <= '9'; }
bool isPdfTreeLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isPdfTreeWordCharacter(char c) { return isPdfTreeLetter(c) || isPdfTreeDigit(c) || c == '_'; }

// The text between two offsets, read once from one end to the other.
class PdfTreeText
{
public:
    explicit PdfTreeText(const QByteArray &data) : m_text(data.constData()), m_size(data.size()), m_data(data) {}

    qsizetype size() const { return m_size; }
    char at(qsizetype index) const { return m_text[index]; }

    // The first offset from `at` (up to `end`) that is not white space.
    qsizetype skipSpaces(qsizetype from, qsizetype end) const
    {
        while (from < end && isPdfTreeSpace(m_text[from]))
            ++from;
        return from;
    }
    qsizetype skipDigits(qsizetype from, qsizetype end) const
    {
        while (from < end && isPdfTreeDigit(m_text[from]))
            ++from;
        return from;
    }
    // The digits between the offsets as a number; 0 when it does not fit.
    qint64 number(qsizetype from, qsizetype end) const
    {
        qint64 value = 0;
        for (; from < end; ++from) {
            const int digit = m_text[from] - '0';
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return 0;
            value = value * 10 + digit;
        }
        return value;
    }
    qsizetype indexOf(QByteArrayView what, qsizetype from) const { return m_data.indexOf(what, from); }
    bool startsWithAt(qsizetype from, qsizetype end, QByteArrayView what) const
    {
        return end - from >= what.size() && QByteArrayView(m_text + from, what.size()) == what;
    }

    // Each "N G <keyword>" between the offsets, from left to right and none
    // inside another: found(N, where it begins, where the keyword ends).
    // With wordEnd, the keyword is followed by no letter, digit or "_".
    template <typename Found>
    void eachNumbered(qsizetype from, qsizetype end, QByteArrayView keyword, bool wordEnd, Found found) const
    {
        qsizetype at = from;
        while (at < end) {
            if (!isPdfTreeDigit(m_text[at])) {
                ++at;
                continue;
            }
            // Each character is read at most twice: a header that fails
            // is tried again from its second number.
            const qsizetype numberEnd = skipDigits(at, end);
            const qsizetype second = skipSpaces(numberEnd, end);
            if (second == numberEnd) {
                at = numberEnd;
                continue;
            }
            const qsizetype secondEnd = skipDigits(second, end);
            const qsizetype word = skipSpaces(secondEnd, end);
            const qsizetype wordStop = word + keyword.size();
            if (secondEnd > second && word > secondEnd && startsWithAt(word, end, keyword) &&
                (!wordEnd || wordStop == end || !isPdfTreeWordCharacter(m_text[wordStop]))) {
                found(number(at, numberEnd), at, wordStop);
                at = wordStop;
            } else {
                at = second;
            }
        }
    }

    // Two numbers right at the offset (after white space), with white space
    // between them: the first of 1 to 10 digits, the second of at least one
    // digit. Where each begins and ends.
    struct NumberPair {
        qsizetype first, firstEnd, second, secondEnd;
    };
    bool numberPairAt(qsizetype from, NumberPair *pair) const
    {
        const qsizetype a = skipSpaces(from, m_size);
        const qsizetype b = skipDigits(a, m_size);
        if (b == a || b - a > 10)
            return false;
        const qsizetype c = skipSpaces(b, m_size);
        if (c == b)
            return false;
        const qsizetype d = skipDigits(c, m_size);
        if (d == c)
            return false;
        *pair = {a, b, c, d};
        return true;
    }

    // A section's first line "first count" right at the offset (after white
    // space): numbers of 1 to 10 digits, and no entry's "n" or "f" after the
    // count (a count that could only be read as an entry's generation is
    // read without its last digit, as the table's pattern always was).
    bool sectionAt(qsizetype from, qint64 *first, qint64 *count, qsizetype *stop) const
    {
        NumberPair pair;
        if (!numberPairAt(from, &pair))
            return false;
        const qsizetype c = pair.second;
        const qsizetype d = pair.secondEnd;
        qsizetype e = d;
        if (d - c > 10) {
            e = c + 10;
        } else {
            const qsizetype f = skipSpaces(d, m_size);
            if (f < m_size && (m_text[f] == 'n' || m_text[f] == 'f')) {
                if (d - c < 2)
                    return false;
                e = d - 1;
            }
        }
        *first = number(pair.first, pair.firstEnd);
        *count = number(c, e);
        *stop = e;
        return true;
    }

    // An entry "offset generation n|f" right at the offset (after white
    // space): an offset of 1 to 10 digits, a generation of 1 to 5.
    bool entryAt(qsizetype from, qint64 *offset, bool *inUse, qsizetype *stop) const
    {
        NumberPair pair;
        if (!numberPairAt(from, &pair) || pair.secondEnd - pair.second > 5)
            return false;
        const qsizetype e = skipSpaces(pair.secondEnd, m_size);
        if (e == pair.secondEnd || e >= m_size || (m_text[e] != 'n' && m_text[e] != 'f'))
            return false;
        *offset = number(pair.first, pair.firstEnd);
        *inUse = m_text[e] == 'n';
        *stop = e + 1;
        return true;
    }

private:
    const char *m_text;
    qsizetype m_size;
    const QByteArray &m_data;
};

struct PdfTreeStart {
    qint64 object;
    qsizetype header; // where "N G obj" begins
    qsizetype body;   // where it ends
};

} // namespace

// Each object number leads to the text of each place it begins, which holds
// the "/Kids" that follow it up to the next object and leads on to the next
// object's text when no "endobj" lies between them: the graph stays as large
// as the file however many "endobj"s are missing, and is kept in a few flat
// arrays.
bool pdfPageTreeLeadsBackIntoItself(const QByteArray &data)
{
    const PdfTreeText text(data);
    const qsizetype size = text.size();
    QList<PdfTreeStart> starts;
    text.eachNumbered(0, size, "obj", true, [&starts](qint64 object, qsizetype header, qsizetype body) {
        starts.append({object, header, body});
    });
    // The cross-reference tables: "xref" (no letter before it, no word
    // character after it), then sections of a first object number and a
    // count, each followed by its entries. A table ends where no section
    // follows; a section where its entries stop.
    for (qsizetype table = text.indexOf("xref", 0); table >= 0; table = text.indexOf("xref", table + 1)) {
        if ((table > 0 && isPdfTreeLetter(text.at(table - 1))) ||
            (table + 4 < size && isPdfTreeWordCharacter(text.at(table + 4))))
            continue;
        qsizetype at = table + 4;
        qint64 first = 0;
        qint64 count = 0;
        while (text.sectionAt(at, &first, &count, &at)) {
            qint64 offset = 0;
            bool inUse = false;
            for (qint64 k = 0; k < count && text.entryAt(at, &offset, &inUse, &at); ++k) {
                if (inUse && offset < size)
                    starts.append({first + k, qsizetype(offset), qsizetype(offset)});
            }
        }
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const PdfTreeStart &a, const PdfTreeStart &b) { return a.header < b.header; });
    // The object numbers that begin somewhere, each with the places it
    // begins (an object that begins nowhere leads nowhere, and no path
    // through it leads back).
    const qsizetype textNodes = starts.size();
    std::vector<std::pair<qint64, qsizetype>> places(static_cast<size_t>(textNodes));
    for (qsizetype i = 0; i < textNodes; ++i)
        places[size_t(i)] = {starts[i].object, i};
    std::sort(places.begin(), places.end());
    std::vector<qint64> objects;       // each number once, in order
    std::vector<qsizetype> firstPlace; // where each one's places begin in places
    for (qsizetype k = 0; k < textNodes; ++k) {
        if (k == 0 || places[size_t(k)].first != places[size_t(k) - 1].first) {
            objects.push_back(places[size_t(k)].first);
            firstPlace.push_back(k);
        }
    }
    firstPlace.push_back(textNodes);
    // Whether each object's text reads on into the next object's: the first
    // "endobj" after its header is looked for again only once an object
    // begins past it (each part of the text is read once).
    std::vector<char> readsOn(static_cast<size_t>(textNodes), 0);
    qsizetype end = -1;
    for (qsizetype i = 0; i + 1 < textNodes; ++i) {
        if (end < starts[i].body) {
            end = text.indexOf("endobj", starts[i].body);
            if (end < 0)
                end = size;
        }
        readsOn[size_t(i)] = end >= starts[i + 1].header;
    }
    // Each "/Kids" array (white space, then "[" up to the first "]") belongs
    // to the text of the object before it; its references are "N G R".
    // Arrays come in the order of their texts, so each text's kids are kept
    // together: those of text i from firstKid[i] on.
    std::vector<qsizetype> kids;
    std::vector<qsizetype> firstKid(static_cast<size_t>(textNodes) + 1, 0);
    qsizetype owner = -1;
    for (qsizetype array = text.indexOf("/Kids", 0); array >= 0;) {
        const qsizetype open = text.skipSpaces(array + 5, size);
        if (open >= size || text.at(open) != '[') {
            array = text.indexOf("/Kids", array + 5);
            continue;
        }
        const qsizetype close = text.indexOf("]", open + 1);
        if (close < 0)
            break; // no array closes after this one
        while (owner + 1 < textNodes && starts[owner + 1].body <= array) {
            ++owner;
            firstKid[size_t(owner)] = qsizetype(kids.size());
        }
        if (owner >= 0) {
            text.eachNumbered(open + 1, close, "R", false, [&kids, &objects](qint64 object, qsizetype, qsizetype) {
                const auto found = std::lower_bound(objects.cbegin(), objects.cend(), object);
                if (found != objects.cend() && *found == object)
                    kids.push_back(qsizetype(found - objects.cbegin()));
            });
        }
        array = text.indexOf("/Kids", close + 1);
    }
    for (qsizetype i = owner + 1; i <= textNodes; ++i)
        firstKid[size_t(i)] = qsizetype(kids.size());
    // The nodes: the texts (0 to textNodes - 1), then the object numbers. A
    // text leads to the next text when it reads on, then to its kids; a
    // number to each of its texts.
    const qsizetype nodes = textNodes + qsizetype(objects.size());
    const auto edgeCount = [&](qsizetype node) {
        if (node < textNodes)
            return qsizetype(readsOn[size_t(node)]) + firstKid[size_t(node) + 1] - firstKid[size_t(node)];
        const size_t object = size_t(node - textNodes);
        return firstPlace[object + 1] - firstPlace[object];
    };
    const auto edge = [&](qsizetype node, qsizetype index) {
        if (node < textNodes) {
            if (readsOn[size_t(node)]) {
                if (index == 0)
                    return node + 1;
                --index;
            }
            return textNodes + kids[size_t(firstKid[size_t(node)] + index)];
        }
        return places[size_t(firstPlace[size_t(node - textNodes)] + index)].second;
    };
    // Depth-first search without recursion: 1 on the current path, 2 done.
    std::vector<char> state(static_cast<size_t>(nodes), 0);
    std::vector<std::pair<qsizetype, qsizetype>> path; // node, its next edge
    for (qsizetype root = 0; root < nodes; ++root) {
        if (state[size_t(root)] != 0)
            continue;
        state[size_t(root)] = 1;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            const qsizetype node = path.back().first;
            if (path.back().second >= edgeCount(node)) {
                state[size_t(node)] = 2;
                path.pop_back();
                continue;
            }
            const qsizetype child = edge(node, path.back().second++);
            if (state[size_t(child)] == 1)
                return true;
            if (state[size_t(child)] == 0) {
                state[size_t(child)] = 1;
                path.emplace_back(child, 0);
            }
        }
    }
    return false;
}

} // namespace tolvane
