/*
 * Keeps a lazily allocated global array of rate table slots and answers price look-ups from it.
 * Each slot holds class nodes, each class node holds classification nodes, and each of those holds
 * shape leaves. Each level has a small int16 index that stores position+1 for keys below 1024;
 * unindexed keys are found by walking the list. RegisterRate2 finds or appends nodes down to a
 * leaf and replaces an existing leaf in place. GetRateReallyInternal finds the slot and class,
 * then steps down from the classification it is given, and within a node falls back to the shape-0
 * leaf. InitializeRateTable must run before look-ups can find anything.
 */
#include "rateengine/RateRegistry.h"

#include "rateengine/RateTables.h"

#include "rateengine/RateCountries.h"
#include "rateengine/RateOptionalServices.h"

#include <cstdint>
#include <utility>

// Null until the first registration or InitializeRateTable; findSlot accepts null, so an early
// look-up finds nothing instead of crashing.
RateTableSlot *gRateTables = nullptr;

namespace {

// Allocates kRateTableSlotCount value-initialized slots once. TeardownRateTable does nothing, so
// they stay allocated.
RateTableSlot *ensureRateTables()
{
    if (!gRateTables)
        gRateTables = new RateTableSlot[kRateTableSlotCount]();
    return gRateTables;
}

// True when some leaf of the registry other than `except` shows `words`.
bool wordsStillRegistered(const int32_t *words, const RateShapeLeaf *except)
{
    // Visits every leaf of every slot. It dereferences gRateTables without a check and is only
    // reached from RegisterRate2, after ensureRateTables.
    for (int i = 0; i < kRateTableSlotCount; ++i)
        for (const RateClassNode &c : gRateTables[i].classes)
            for (const RateClassificationNode &n : c.classifications)
                for (const RateShapeLeaf &leaf : n.shapes)
                    if (&leaf != except && leaf.array.data == words)
                        return true;
    return false;
}

// Frees the words of an owned leaf that is being replaced, unless the
// replacement or another leaf (an array registered under several shapes)
// still shows them.
void releaseIfOwned(RateShapeLeaf &leaf, const int32_t *replacement)
{
    // Only a leaf whose owned flag is exactly 1 frees its words. Re-registering the same pointer
    // must not free it, or the leaf would point at freed memory.
    if (leaf.owned != 1 || !leaf.array.data || leaf.array.data == replacement)
        return;
    if (wordsStillRegistered(leaf.array.data, &leaf))
        return;
    delete[] leaf.array.data;
}

// Keys up to this bound are indexed.
constexpr int32_t kIndexedKeys = 1024;

// True when the key was entered.
bool noteIndex(std::vector<int16_t> &index, int32_t key, size_t position)
{
    // The stored value is position+1, so 0 marks an empty entry, and capping position below
    // INT16_MAX keeps position+1 within int16. For example, key 7 at position 3 grows the index to
    // 8 entries and sets index[7]=4.
    if (key < 0 || key >= kIndexedKeys || position >= size_t(INT16_MAX))
        return false;
    if (index.size() <= size_t(key))
        index.resize(size_t(key) + 1, 0);
    index[size_t(key)] = int16_t(position + 1);
    return true;
}

// The position the index gives for key, or -1.
template <typename Node, typename KeyOf>
int indexed(const std::vector<int16_t> &index, const std::vector<Node> &list, int32_t key, KeyOf keyOf)
{
    if (key < 0 || size_t(key) >= index.size())
        return -1;
    // An entry is used only if the node at that position still carries the key; otherwise -1 sends
    // the caller to a list walk. For example, index[7]=4 gives position 3.
    const int position = index[size_t(key)] - 1;
    if (position < 0 || size_t(position) >= list.size() || keyOf(list[size_t(position)]) != key)
        return -1;
    return position;
}

// The first node of the key: through the index, else by walking the list.
template <typename Node, typename KeyOf>
const Node *findNode(const std::vector<int16_t> &index, const std::vector<Node> &list, int32_t key, KeyOf keyOf)
{
    const int position = indexed(index, list, key, keyOf);
    if (position >= 0)
        return &list[size_t(position)];
    // The walk finds keys the index refused: negative keys, keys of 1024 or more, and positions
    // past the int16 cap.
    for (const Node &node : list)
        if (keyOf(node) == key)
            return &node;
    return nullptr;
}

// Reuses the const search; the const_cast only removes the const that std::as_const added to a
// list the caller holds as non-const.
template <typename Node, typename KeyOf>
Node *findNode(const std::vector<int16_t> &index, std::vector<Node> &list, int32_t key, KeyOf keyOf)
{
    return const_cast<Node *>(findNode(index, std::as_const(list), key, keyOf));
}

// Linear over the slots; returns the first slot whose key matches.
RateTableSlot *findSlot(RateTableSlot *slots, int32_t tableKey)
{
    if (!slots)
        return nullptr;
    for (int i = 0; i < kRateTableSlotCount; ++i)
        if (slots[i].key == tableKey)
            return &slots[i];
    return nullptr;
}

const RateClassNode *findClassNode(const RateTableSlot &table, int32_t classKey)
{
    return findNode(table.classIndex, table.classes, classKey, [](const RateClassNode &n) { return n.classKey; });
}

bool hasShapeLeaf(const RateClassificationNode &node, int32_t shape)
{
    for (const RateShapeLeaf &leaf : node.shapes)
        if (leaf.shape == shape)
            return true;
    return false;
}

// The first node of the classification.
const RateClassificationNode *findClassificationNode(const RateClassNode &classNode, int32_t classification)
{
    return findNode(classNode.classificationIndex, classNode.classifications, classification,
                    [](const RateClassificationNode &n) { return n.classification; });
}

// Returns the exact shape if present, else the node's shape-0 leaf. For example, leaves {5, 0}
// queried for shape 9 give the shape-0 leaf.
const RateShapeLeaf *findLeaf(const RateClassificationNode &node, int32_t shape)
{
    const int position =
        indexed(node.shapeIndex, node.shapes, shape, [](const RateShapeLeaf &leaf) { return leaf.shape; });
    if (position >= 0)
        return &node.shapes[size_t(position)];
    if (node.indexedShapes == node.shapes.size() && !node.shapes.empty()) {
        // Every leaf is indexed: the shape has none, and the answer is the
        // leaf of shape 0 when there is one.
        const int general =
            indexed(node.shapeIndex, node.shapes, 0, [](const RateShapeLeaf &leaf) { return leaf.shape; });
        return general >= 0 ? &node.shapes[size_t(general)] : nullptr;
    }
    // Some leaf is unindexed, so the walk returns an exact match wherever it sits, else the first
    // shape-0 leaf seen.
    const RateShapeLeaf *fallback = nullptr;
    for (const RateShapeLeaf &leaf : node.shapes) {
        if (leaf.shape == shape)
            return &leaf;
        if (leaf.shape == 0 && !fallback)
            fallback = &leaf;
    }
    return fallback;
}

// The leaf of exactly that shape, for registering: through the index, else
// (a leaf the index does not hold) by walking the leaves.
RateShapeLeaf *exactLeaf(RateClassificationNode &node, int32_t shape)
{
    const int position =
        indexed(node.shapeIndex, node.shapes, shape, [](const RateShapeLeaf &leaf) { return leaf.shape; });
    if (position >= 0)
        return &node.shapes[size_t(position)];
    if (node.indexedShapes == node.shapes.size())
        return nullptr; // every leaf is indexed
    for (RateShapeLeaf &leaf : node.shapes)
        if (leaf.shape == shape)
            return &leaf;
    return nullptr;
}

} // namespace

// Slot allocation runs on every call, but the static flag makes the sets register only once. The
// Sep2014 and Jan2014 sets key their slots through the chain of earlier sets they call.
void InitializeRateTable()
{
    static bool built = false;
    ensureRateTables();
    if (built)
        return;
    built = true;
    // Slot 0 gets the full Jan2014 set with the Sep2014 retail Priority leaves replacing it; slot
    // 3 keeps plain Jan2014.
    RegisterSep2014Rates(0, kRateVersionSep2014);
    RegisterJan2014Rates(3, kRateVersionJan2014);
    RegisterJan2014OptionalServiceRates(1, kOptionalServiceTableKey);
    RegisterJan2013OptionalServiceRates(4, kOptionalService2013TableKey);
    RegisterJan2012TolvaneInsuranceRates(2, kTolvaneInsuranceTableKey);
}

void TeardownRateTable() {}

// An out-of-range slot is ignored.
void SetRateTableSlotKey(int slot, int32_t key)
{
    if (slot < 0 || slot >= kRateTableSlotCount)
        return;
    ensureRateTables()[slot].key = key;
}

RateTableSlot *FindRateTableSlot(RateTableSlot *slots, int32_t tableKey) { return findSlot(slots, tableKey); }

// Requires an in-range slot and a true array, otherwise nothing is registered. Any owned value
// other than 1 means the registry never frees the words.
void RegisterRate2(int slot, int32_t classKey, int32_t shape, int32_t classification, RateArray array, int32_t owned)
{
    if (slot < 0 || slot >= kRateTableSlotCount || !array)
        return;
    RateTableSlot &table = ensureRateTables()[slot];

    // The registry is built from thousands of leaves at every start: each
    // node is found through the indexes, as the look-ups find it.
    RateClassNode *classNode =
        findNode(table.classIndex, table.classes, classKey, [](const RateClassNode &n) { return n.classKey; });
    if (!classNode) {
        // push_back can reallocate the vector, so the node pointer is taken afterwards from
        // back(). Pointers to nodes held across a registration may dangle, but index positions
        // stay valid.
        table.classes.push_back(RateClassNode{classKey, {}, {}});
        classNode = &table.classes.back();
        noteIndex(table.classIndex, classKey, table.classes.size() - 1);
    }

    RateClassificationNode *levelNode =
        findNode(classNode->classificationIndex, classNode->classifications, classification,
                 [](const RateClassificationNode &n) { return n.classification; });
    if (!levelNode) {
        classNode->classifications.push_back(RateClassificationNode{classification, {}, {}, 0});
        levelNode = &classNode->classifications.back();
        noteIndex(classNode->classificationIndex, classification, classNode->classifications.size() - 1);
    }

    // Re-registering a key replaces the leaf in place, keeping its position and index entry, so
    // shapes never holds the same shape twice.
    if (RateShapeLeaf *leaf = exactLeaf(*levelNode, shape)) {
        releaseIfOwned(*leaf, array.data);
        leaf->array = array;
        leaf->owned = owned;
        return;
    }
    levelNode->shapes.push_back(RateShapeLeaf{shape, array, owned});
    // indexedShapes counts the leaves the index holds; when it equals shapes.size(), findLeaf and
    // exactLeaf skip the walk.
    if (noteIndex(levelNode->shapeIndex, shape, levelNode->shapes.size() - 1))
        ++levelNode->indexedShapes;
}

void RegisterRate(int slot, int32_t classKey, int32_t shape, int32_t classification, RateArray array)
{
    RegisterRate2(slot, classKey, shape, classification, array, 0);
}

RateArray GetRateReallyInternal(RateTableSlot *slots, int32_t tableKey, int32_t classKey, int32_t shape,
                                int32_t *classification)
{
    // The classification is in/out: the level where a leaf was found is written back. A null
    // pointer starts at level 0.
    int32_t local = classification ? *classification : 0;
    int32_t &level = classification ? *classification : local;
    // Non-rectangular pieces are priced as parcels.
    if (shape == kREShapeNonRectangular)
        shape = kREShapeParcel;

    // The slot and the class node are found once for every level tried.
    const RateTableSlot *table = findSlot(slots, tableKey);
    if (!table)
        return {};
    const RateClassNode *classNode = findClassNode(*table, classKey);
    if (!classNode)
        return {};
    for (;;) {
        const RateClassificationNode *node = findClassificationNode(*classNode, level);
        if (node) {
            if (const RateShapeLeaf *leaf = findLeaf(*node, shape))
                return leaf->array;
        }
        // Only levels 1-9 step down, so level 5 with leaves only at 2 returns level 2's leaf and
        // writes 2. An account level such as 150 is tried alone. A failed search from 1-9 leaves
        // the level at 0.
        if (level >= 1 && level <= 9) {
            --level;
            continue;
        }
        return {};
    }
}

// Strict check: no shape-0 fallback, no lower level, and only the first node with that
// classification is examined.
bool HasExactRateLeaf(const RateTableSlot *table, int32_t classKey, int32_t classification, int32_t shape)
{
    const RateClassNode *classNode = table ? findClassNode(*table, classKey) : nullptr;
    if (!classNode)
        return false;
    for (const RateClassificationNode &node : classNode->classifications)
        if (node.classification == classification)
            return hasShapeLeaf(node, shape);
    return false;
}

RateArray GetRateInternal(int32_t classKey, int32_t shape, int32_t *classification)
{
    // Looks up the slot keyed by giRateTable, the current price version.
    return GetRateReallyInternal(gRateTables, giRateTable, classKey, shape, classification);
}

RateArray GetOptionalServiceRateInternal(int32_t serviceId, int32_t *classification)
{
    return GetRateReallyInternal(gRateTables, kOptionalServiceTableKey, serviceId, 0, classification);
}

void GetZonedDomesticRateInternal(const RateArray &rows, int32_t zone, int32_t rowIndex, int32_t *rowWeight,
                                  int32_t *price)
{
    int32_t weight = 0, value = 0;
    // Rows are 8 words wide before the Jan2014 version and 9 from then. Word 0 is the row weight.
    const int32_t width = giRateTable < kRateVersionJan2014 ? 8 : 9;
    const bool zoned = rows.form == RateRowForm::ZonedRows || rows.form == RateRowForm::OneZonedRow ||
        rows.form == RateRowForm::CubicRows;
    if (rows && zoned && rows.rowWidth == width && rowIndex >= 0) {
        // Zones 1 and 2 share column 1; zone 5 reads column 4. With width 9, zone 10 gives column
        // 9, which is past the row, so the price stays 0.
        const int32_t column = zone <= 2 ? 1 : zone - 1;
        weight = rows.at(rowIndex, 0);
        value = column < width ? rows.at(rowIndex, column) : 0;
    }
    // Either output may be null; on any mismatch both receive 0.
    if (rowWeight)
        *rowWeight = weight;
    if (price)
        *price = value;
}

// count is capacity in and number written out. With a null out it counts, still bounded by the
// capacity. Nodes without leaves are skipped, and a positive shape keeps only nodes with that
// exact leaf.
void GetCurrentRegisteredRateClassificationsInternal(int32_t classKey, int32_t tableKey, int32_t shape, int32_t *out,
                                                     int32_t *count)
{
    if (!count)
        return;
    const int32_t capacity = *count;
    int32_t written = 0;
    const RateTableSlot *table = FindRateTableSlot(gRateTables, tableKey);
    const RateClassNode *classNode = table ? findClassNode(*table, classKey) : nullptr;
    if (classNode) {
        for (const RateClassificationNode &node : classNode->classifications) {
            if (written >= capacity)
                break;
            if (node.shapes.empty())
                continue;
            if (shape > 0 && !hasShapeLeaf(node, shape))
                continue;
            if (out)
                out[written] = node.classification;
            ++written;
        }
    }
    *count = written;
}

void GetCurrentRegisteredRateClassifications(int32_t classKey, int32_t *out, int32_t *count)
{
    GetCurrentRegisteredRateClassificationsInternal(classKey, giRateTable, 0, out, count);
}

// Results are in ounces times 10, matching the Critical Mail limits. A null country is passed on
// as an empty string.
int32_t GetClassMaxWeight(int32_t mailClass, int32_t shape, int32_t /*unused*/, const char *country,
                          int32_t classification)
{
    static const int32_t maxWeights[17] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 159};
    if (IsIntlClass(mailClass)) {
        return GetCountryMaxWeight(mailClass, shape, country ? country : "");
    }
    switch (mailClass) {
    case kREFirstClass:
        if (shape == kREShapePostcard)
            return 10;
        if (shape == kREShapeLetter)
            return 35;
        if (shape == kREShapeParcel) {
            // Level 2 and levels below 2 are answered without a look-up; only levels above 2 read
            // a table.
            if (classification == 2)
                return 159;
            if (classification < 2)
                return 130;
            int32_t level = classification;
            const RateArray rows = GetRateInternal(kREFirstClass, kREShapeParcel, &level);
            // Only a list of rows counts as a table; the commercial-plus single
            // value that levels 3-9 fall back to is no table of weights.
            if (!rows || (rows.form != RateRowForm::ZonedRows && rows.form != RateRowForm::PerOunce))
                return 159;
            // Counts leading rows with a positive weight word; 13 rows give maxWeights[13]=130,
            // and more than 16 give 11200.
            int32_t n = 0;
            while (n < rows.rowCount() && rows.at(n, 0) > 0)
                ++n;
            return n <= 16 ? maxWeights[n] : 11200;
        }
        return 130;
    case kREPriority:
        if (shape == kREShapeRegionalBoxA)
            return 2400;
        if (shape == kREShapeRegionalBoxB)
            return 3200;
        if (shape == kREShapeRegionalBoxC)
            return 4000;
        return 11200;
    case kREBoundPrintedMatter:
        if (shape == kREShapeFlat || shape == kREShapeParcel || shape == kREShapeNonRectangular)
            return 2400;
        return 11200;
    case kRECriticalMail:
    case kRECriticalMailSignature:
        if (shape == kREShapeLetter)
            return CriticalLetterMaxOunces() * 10;
        return CriticalFlatMaxOunces() * 10;
    default:
        return 11200;
    }
}
