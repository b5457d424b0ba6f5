// The address-list import on any bytes: the file decoded as the import
// decodes it, split into CSV rows and into tab-delimited lines, and each set
// of rows converted into the stored list's data (with and without the
// header row), as an import of a file from anywhere does. The import's own
// road, which reads each row when its address is made, must store the same
// bytes as the rows taken all at once, and the row reader the same rows.
#include "FuzzSupport.h"
#include "sources/ParsingExtensions.h"
#include "sources/QVAddressBookImportController.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QString> text = addressListText(tolvane::fuzz::bytesOf(data, size));
    if (!text)
        return 0;
    const QList<QStringList> rows = csvRows(*text);
    if (csvRowCount(*text) != rows.size())
        std::abort();
    QVAddressBookImportController controller; // overwrites: never reads the stored list
    for (const int format :
         {QVAddressBookImportController::TabDelimited, QVAddressBookImportController::CommaSeparated}) {
        controller.changeFormat(format);
        controller.changeHeaderRow(size % 2 == 0 ? 0 : 1);
        const std::optional<QByteArray> all = controller.dataWithAddressArray(controller.rowsOfText(*text));
        if (controller.dataWithText(*text) != all)
            std::abort();
    }
    return 0;
}
