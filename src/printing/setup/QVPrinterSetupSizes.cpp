// The set-up window's envelope and postcard size menus and the user's custom
// envelope sizes (the user default QVEnvelopeSizesKey).
#include "printing/setup/QVPrinterSetupController.h"

#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "printing/layouts/QVEnvelopeSizes.h"

#include <cmath>

using tolvane::QVEnvelopeSize;
using tolvane::QVEnvelopeSizes;

namespace {

// The limits of a mailpiece, in inches.
constexpr double kMinimumHeight = 3.5;
constexpr double kMinimumWidth = 5;
constexpr double kMaximumHeight = 6.125;
constexpr double kMaximumWidth = 11;

// The built-in size selected when no custom size is left.
constexpr int kFallbackEnvelopeTag = QVEnvelopeSizes::kBuiltinTagBase + 1;

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// One menu item per stored entry, tagged tagBase plus its position, so a tag turns back into a
// list index by subtraction. Example: the third custom size gets kCustomTagBase + 2.
QList<QVSetupMenuItem> sizeItems(const QVariantList &entries, int tagBase)
{
    QList<QVSetupMenuItem> items;
    for (int index = 0; index < entries.size(); ++index)
        items.append(
            {QVEnvelopeSizes::menuTitle(QVEnvelopeSizes::entryFromVariant(entries.at(index))), tagBase + index});
    return items;
}

// A field's number as the user typed it; text that is no number counts as 0.
double fieldNumber(const QString &text)
{
    bool ok = false;
    // Surrounding spaces are ignored, so " 4.5 " reads as 4.5. Text that fails to parse and
    // infinite or NaN values become 0, which the minimum-size check then rejects.
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// Replaces the whole stored list; callers pass the complete list after their change.
void storeCustomSizes(const QVariantList &sizes) { defaults().setObject(sizes, tolvane::QVEnvelopeSizesKey); }

} // namespace

// The envelope menu is the built-in sizes, then a separator and the custom sizes when there are
// any, then a separator and the four size commands. "Delete Current Size" is enabled only while
// the selected tag lies in the custom range, and "Clear List" only while custom sizes exist.
void QVPrinterSetupController::buildSizeMenus()
{
    QVPrinterSetupControls &c = m_controls;
    c.selectedPostcardTag = int(defaults().integerForKey(tolvane::QVSelectedPostcardSizeKey));
    c.postcardMenu = sizeItems(QVEnvelopeSizes::builtinPostcardSizes(), QVEnvelopeSizes::kBuiltinTagBase);

    c.selectedEnvelopeTag = int(defaults().integerForKey(tolvane::QVSelectedEnvelopeSizeKey));
    const QVariantList custom = QVEnvelopeSizes::customEnvelopeSizes();
    c.envelopeMenu = sizeItems(QVEnvelopeSizes::builtinEnvelopeSizes(), QVEnvelopeSizes::kBuiltinTagBase);
    if (!custom.isEmpty()) {
        c.envelopeMenu.append({QString(), 0, true, true});
        c.envelopeMenu.append(sizeItems(custom, QVEnvelopeSizes::kCustomTagBase));
    }
    // The size commands.
    c.envelopeMenu.append({QString(), 0, true, true});
    c.envelopeMenu.append({QStringLiteral("Add Custom Size…"), AddSizeCommand});
    c.envelopeMenu.append({QStringLiteral("Edit Current Size…"), EditSizeCommand});
    c.envelopeMenu.append({QStringLiteral("Delete Current Size"), DeleteSizeCommand,
                           c.selectedEnvelopeTag >= QVEnvelopeSizes::kCustomTagBase});
    c.envelopeMenu.append({QStringLiteral("Clear List"), ClearListCommand, !custom.isEmpty()});
}

void QVPrinterSetupController::choosePostcardSize(int tag)
{
    defaults().setInteger(tag, tolvane::QVSelectedPostcardSizeKey);
    refreshControls();
}

void QVPrinterSetupController::chooseEnvelopeMenuItem(int tag)
{
    // Command tags open a sheet or change the list; any other tag at or above the built-in base
    // becomes the selected envelope size, and smaller tags are not stored. refreshControls runs
    // after every branch, including the commands that only open a sheet.
    switch (tag) {
    case AddSizeCommand:
        addEnvelopeSize();
        break;
    case EditSizeCommand:
        editEnvelopeSize();
        break;
    case DeleteSizeCommand:
        deleteEnvelopeSize();
        break;
    case ClearListCommand:
        clearEnvelopeSizes();
        break;
    default:
        if (tag >= QVEnvelopeSizes::kBuiltinTagBase)
            defaults().setInteger(tag, tolvane::QVSelectedEnvelopeSizeKey);
        break;
    }
    refreshControls();
}

void QVPrinterSetupController::addEnvelopeSize()
{
    // The sheet is reset before it is filled so nothing remains from an earlier edit. It starts at
    // 5 x 3.5, the smallest size sizeSheetOK accepts, with the cursor in the name field.
    QVEnvelopeSizeSheet &sheet = m_controls.sizeSheet;
    sheet = QVEnvelopeSizeSheet();
    sheet.mode = QVEnvelopeSizeSheet::Mode::Add;
    sheet.width = QStringLiteral("5");
    sheet.height = QStringLiteral("3.5");
    sheet.focusField = QStringLiteral("name");
    sheet.open = true;
}

void QVPrinterSetupController::editEnvelopeSize()
{
    // Looks up the selected size among both lists; a tag with no entry opens nothing.
    const int tag = int(defaults().integerForKey(tolvane::QVSelectedEnvelopeSizeKey));
    const QVariantList builtin = QVEnvelopeSizes::builtinEnvelopeSizes();
    const QVariantList custom = QVEnvelopeSizes::customEnvelopeSizes();
    const QVEnvelopeSize entry = QVEnvelopeSizes::entryForTag(tag, builtin, custom);
    if (entry.isNull())
        return;
    QVEnvelopeSizeSheet &sheet = m_controls.sizeSheet;
    sheet = QVEnvelopeSizeSheet();
    sheet.mode = QVEnvelopeSizeSheet::Mode::Edit;
    // For a custom size customIndex is set, so OK overwrites that entry. For a built-in size
    // customIndex keeps the reset sheet's value, so OK appends a new custom size named with "
    // copy" and selects it instead of changing the built-in one.
    if (tag >= QVEnvelopeSizes::kCustomTagBase) {
        sheet.customIndex = tag - QVEnvelopeSizes::kCustomTagBase;
        sheet.name = entry.name;
    } else {
        // A built-in size is edited as a copy.
        sheet.name = entry.name + QStringLiteral(" copy");
    }
    sheet.width = QVEnvelopeSizes::plainDecimal(entry.size.width());
    sheet.height = QVEnvelopeSizes::plainDecimal(entry.size.height());
    sheet.focusField = QStringLiteral("height");
    sheet.open = true;
}

// Checks run in order: empty name, then too small, then too big; each failure shows an alert and
// returns false with the sheet still open. The limits are inclusive. Example: height 3 and width 8
// fail as too small, while 6.125 x 11 passes.
bool QVPrinterSetupController::sizeSheetOK()
{
    QVEnvelopeSizeSheet &sheet = m_controls.sizeSheet;
    const double width = fieldNumber(sheet.width);
    const double height = fieldNumber(sheet.height);
    if (sheet.name.isEmpty()) {
        showAlert(QStringLiteral("Empty Nickname"), QStringLiteral("Please enter a name for this envelope size."));
        return false;
    }
    if (height < kMinimumHeight || width < kMinimumWidth) {
        showAlert(QStringLiteral("Your Custom Size Too Small"),
                  QStringLiteral("The minimum mailpiece size is 3.5\" high x 5\" wide."));
        return false;
    }
    if (height > kMaximumHeight || width > kMaximumWidth) {
        showAlert(QStringLiteral("Your Custom Size Too Big"),
                  QStringLiteral("The maximum mailpiece size is 6.125\" high x 11\" wide."));
        return false;
    }
    QVariantList custom = QVEnvelopeSizes::customEnvelopeSizes();
    const QVariantMap entry = QVEnvelopeSizes::entry(sheet.name, QSizeF(width, height));
    // An in-range customIndex replaces that entry in place; any other value appends. After an
    // append the new entry is last, so its tag is kCustomTagBase - 1 + the list's new length.
    // Example: two existing sizes plus the new one give kCustomTagBase + 2.
    if (sheet.customIndex >= 0 && sheet.customIndex < custom.size()) {
        custom[sheet.customIndex] = entry;
    } else {
        custom.append(entry);
        defaults().setInteger(QVEnvelopeSizes::kCustomTagBase - 1 + custom.size(), tolvane::QVSelectedEnvelopeSizeKey);
    }
    storeCustomSizes(custom);
    sheet.open = false;
    refreshControls();
    return true;
}

void QVPrinterSetupController::deleteEnvelopeSize()
{
    // Only a selected custom size can be deleted; a built-in tag gives a negative index and an
    // out-of-date tag gives one past the list, and both return before any alert.
    const int tag = int(defaults().integerForKey(tolvane::QVSelectedEnvelopeSizeKey));
    QVariantList custom = QVEnvelopeSizes::customEnvelopeSizes();
    const int index = tag - QVEnvelopeSizes::kCustomTagBase;
    if (index < 0 || index >= custom.size())
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure you want to delete the current envelope?");
    alert.informativeText = QStringLiteral("You will lose the custom envelope named %1.")
                                .arg(QVEnvelopeSizes::entryFromVariant(custom.at(index)).name);
    // Delete answers 1 and Cancel answers 0; anything but 1 leaves the list untouched.
    alert.buttons = {{QStringLiteral("Delete"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    if (runAlert(alert) != 1)
        return;
    custom.removeAt(index);
    // The previous custom size, or the second built-in one when the first
    // custom size went (or none is left).
    const int selected = index > 0 && !custom.isEmpty() ? tag - 1 : kFallbackEnvelopeTag;
    defaults().setInteger(selected, tolvane::QVSelectedEnvelopeSizeKey);
    storeCustomSizes(custom);
    refreshControls();
}

// The selection is moved off the custom range before the list goes, and the stored key is removed
// entirely instead of being set to an empty list.
void QVPrinterSetupController::clearEnvelopeSizes()
{
    // A custom size selected goes with the list.
    if (defaults().integerForKey(tolvane::QVSelectedEnvelopeSizeKey) >= QVEnvelopeSizes::kCustomTagBase)
        defaults().setInteger(kFallbackEnvelopeTag, tolvane::QVSelectedEnvelopeSizeKey);
    defaults().removeObjectForKey(tolvane::QVEnvelopeSizesKey);
    refreshControls();
}
