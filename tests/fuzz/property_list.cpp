// The property-list reader (binary "bplist00" and XML) on any bytes; what
// it reads is written back in both formats, as user defaults and saved
// documents are. Where the bytes are an array of dictionaries (a mailing
// log), the compact records read from them must hold what the reader
// reads, and an entry appended to the bytes must read back after them.
#include "FuzzSupport.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListRecords.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = tolvane::fuzz::bytesOf(data, size);
    QString error;
    PropertyListFormat format = PropertyListFormat::Binary;
    const std::optional<QVariant> value = readPropertyList(input, &error, &format);
    const std::optional<PropertyListRecordsResult> records = readPropertyListRecords(input, &error);
    if (!value) {
        if (records && records->records)
            std::abort(); // records from what the reader refuses
        return 0;
    }
    if (!records)
        std::abort(); // no records from what the reader reads
    if (records->records) {
        const QVariantList list = value->toList();
        if (value->typeId() != QMetaType::QVariantList || list.size() != records->records->size())
            std::abort();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Compared through their bytes (a NaN is not equal to itself).
            if (encodeBinaryPropertyList(list.at(i)) != encodeBinaryPropertyList(records->records->at(i).toMap()))
                std::abort();
        }
        if (format == PropertyListFormat::Binary) {
            const QVariantMap added{{QStringLiteral("QVShipmentInvoiceNumberKey"), QStringLiteral("added")}};
            if (const std::optional<QByteArray> grown = appendToBinaryPropertyListArray(input, {added}, &error)) {
                const std::optional<QVariant> read = readPropertyList(*grown, &error);
                if (!read || read->toList().size() != list.size() + 1 || read->toList().last().toMap() != added)
                    std::abort();
            }
        }
    }
    for (const PropertyListFormat out : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        const std::optional<QByteArray> bytes = writePropertyList(*value, out, &error);
        if (bytes)
            (void)readPropertyList(*bytes, &error);
    }
    return 0;
}
