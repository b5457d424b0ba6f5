/*
 * Shows the Express Mail terms and the insurance agreement in modal windows built from HTML
 * resources. termsHTMLForResource reads a resource and fills its <%key%> placeholders with the two
 * web-site hosts, taken from user defaults or the built-in values and HTML-escaped. runTermsWindow
 * shows that HTML with a row of buttons and passes each button's code to a decide callback: a
 * negative answer keeps the window open (Print, View Terms), any other answer ends it with that
 * code. Express Mail agreement can be remembered in defaults and the terms printed through
 * TermsPrintView; insurance agreement counts only when the account service accepts it.
 */
#include "app/windows/QVTermsWindows.h"

#include "app/windows/QVWebPages.h"
#include "model/TemplateSubstitution.h"
#include "platform/Bundle.h"
#include "platform/Dialogs.h"
#include "platform/MainThreadWaits.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintOperation.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QCheckBox>
#include <QDialog>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtMath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString hostSetting(const QString &key, const QString &builtIn)
{
    // A setting that is blank after trimming falls back to the built-in host.
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key).trimmed();
    return value.isEmpty() ? builtIn : value;
}

// A modal window with the text and the buttons; answers the chosen code.
int runTermsWindow(const QString &title, const QString &html, const QList<QPair<QString, int>> &buttons, QCheckBox *box,
                   const std::function<int(int)> &decide)
{
    // Automation answers 0, the same code as Disagree, and shows nothing.
    if (isAutomationMode())
        return 0;
    QDialog dialog;
    dialog.setWindowTitle(title);
    auto *text = new QTextBrowser(&dialog);
    // Links are not followed inside the window; each one clicked goes to openUrl instead.
    text->setOpenLinks(false);
    text->setHtml(html);
    QObject::connect(text, &QTextBrowser::anchorClicked, &dialog, [](const QUrl &url) { openUrl(url); });
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    if (box) {
        box->setParent(&dialog);
        layout->addWidget(box);
    }
    auto *row = new QDialogButtonBox(&dialog);
    for (const auto &[label, code] : buttons) {
        QPushButton *button = row->addButton(label, QDialogButtonBox::ActionRole);
        // A copy of its own: a structured binding cannot be captured by
        // every compiler we build with.
        const auto buttonCode = code;
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &decide, buttonCode] {
            // A negative answer keeps the window open. Any other answer closes it, and exec
            // returns it; closing the window by other means returns 0, as Disagree does.
            const int result = decide(buttonCode);
            if (result >= 0)
                dialog.done(result);
        });
    }
    layout->addWidget(row);
    dialog.resize(520, 420);
    // A wait of the main thread: work that arrives meanwhile waits for it.
    const MainThreadWait wait;
    return dialog.exec();
}

// A text laid out in pages of the print info's imageable area (points, the
// scaling factor taken out); each printed page shows one of them.
class TermsPrintView : public QWidget, public QVPagedView, public QVPrintingView
{
public:
    explicit TermsPrintView(const QString &html) { m_document.setHtml(html); }

    int pageCountForPrinting(const PrintInfo &printInfo) override
    {
        // Laid out again on each call, so a changed print info paginates afresh.
        layOut(printInfo);
        return m_document.pageCount();
    }
    QRectF rectForPage(int page, const PrintInfo &printInfo) override
    {
        layOut(printInfo);
        const QSizeF size = m_document.pageSize();
        // Pages are 1-based strips of one page height: with a height of 648, page 3 starts at y =
        // 1296.
        return QRectF(0, (page - 1) * size.height(), size.width(), size.height());
    }
    void drawForPrinting(QPainter &painter, const PrintInfo &printInfo) override
    {
        // A current page of 0 or less is drawn as page 1.
        const QRectF page = rectForPage(std::max(1, QVPrintOperation::currentPage()), printInfo);
        painter.save();
        m_document.drawContents(&painter, page);
        painter.restore();
    }

private:
    void layOut(const PrintInfo &printInfo)
    {
        QSizeF paper = printInfo.paperSize;
        if (printInfo.orientation == PrintInfo::Orientation::Landscape)
            paper.transpose();
        // A scaling factor of zero or less counts as 1, so the division below never divides by
        // zero.
        const double scale = printInfo.scalingFactor > 0 ? printInfo.scalingFactor : 1.0;
        // Each side is at least 72 points before scaling. Letter paper 612×792 with 72-point
        // margins gives 468×648; at a scale of 2, 234×324.
        const QSizeF area(std::max(72.0, paper.width() - printInfo.leftMargin - printInfo.rightMargin) / scale,
                          std::max(72.0, paper.height() - printInfo.topMargin - printInfo.bottomMargin) / scale);
        // An unchanged area skips the costly re-layout.
        if (m_document.pageSize() == area)
            return;
        m_document.setPageSize(area);
        // The view is as tall as all pages stacked.
        resize(qCeil(area.width()), qCeil(area.height() * m_document.pageCount()));
    }

    QTextDocument m_document;
};

} // namespace

QString termsHTMLForResource(const QString &name)
{
    QFile file(Bundle::pathForResource(name, QStringLiteral("html")));
    // A missing resource gives empty text.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QVariantMap hosts{
        {QVUSPSWebSiteDefaultsKey, hostSetting(QVUSPSWebSiteDefaultsKey, QVUSPSWebSiteBuiltIn).toHtmlEscaped()},
        {QVRHOWebSiteDefaultsKey, hostSetting(QVRHOWebSiteDefaultsKey, QVRHOWebSiteBuiltIn).toHtmlEscaped()}};
    return stringByReplacingKeysInDictionary(QString::fromUtf8(file.readAll()), hosts, QStringLiteral("<%"),
                                             QStringLiteral("%>"));
}

// ---- Express Mail terms -------------------------------------------------------------

bool QVExpressMailTerms::alwaysAgree()
{
    return UserDefaults::standardUserDefaults().boolForKey(QVAgreeToExpressMailTermsDefaultsKey);
}

int QVExpressMailTerms::agree(bool alwaysAgreeChecked)
{
    // Only a ticked box is recorded; unticked leaves an earlier "always" setting as it was.
    // Agreeing itself always answers 1.
    if (alwaysAgreeChecked)
        UserDefaults::standardUserDefaults().setBool(true, QVAgreeToExpressMailTermsDefaultsKey);
    return 1;
}

bool QVExpressMailTerms::agreeToTerms()
{
    auto *box = new QCheckBox(QStringLiteral("Always agree to these terms"));
    const int code =
        runTermsWindow(QStringLiteral("Express Mail Terms"), termsHTML(),
                       {{QStringLiteral("Print"), -1}, {QStringLiteral("Disagree"), 0}, {QStringLiteral("Agree"), 1}},
                       box, [this, box](int button) {
                           // Print answers -1, so the window stays open after printing.
                           if (button < 0) {
                               printTerms();
                               return -1;
                           }
                           return button == 1 ? agree(box->isChecked()) : 0;
                       });
    if (!box->parent())
        delete box;
    // Only Agree ends with code 1; Disagree, closing the window or automation give false.
    return code == 1;
}

bool QVExpressMailTerms::printTerms()
{
    const std::optional<PrintInfo> chosen =
        runPageSetup(QVPrinterSetupController::sharedController()->plainPaperPrintInfo(), nullptr);
    if (!chosen)
        return false;
    TermsPrintView view(termsHTML());
    QVPrintOperation operation(&view, *chosen);
    operation.setJobTitle(QStringLiteral("Express Mail Terms"));
    if (operation.runOperation())
        return true;
    // The failure is only logged, with the operation's reason, and answers false.
    qWarning().noquote() << "The Express Mail terms did not print:" << operation.errorString();
    return false;
}

// ---- Insurance agreement ------------------------------------------------------------

int QVTolvaneInsuranceAgreementController::agree()
{
    const std::shared_ptr<QVRHOAccountInformationCommandCenter> client =
        QVRHOAccountInformationCommandCenter::commandCenter();
    const std::optional<QVAccountCredentials> account = client->credentials();
    // Credentials are not known before the account status has been read; the alert says so and 0
    // closes the window as Disagree would.
    if (!account) {
        runAlert(alertWithText(QStringLiteral("The agreement could not be sent."),
                               QStringLiteral("Your postage account is not known yet. Try again once the account "
                                              "status has been read.")));
        return 0;
    }
    // A refusal or lost answer from the service also answers 0, after an alert with the client's
    // reason.
    if (!client->agreeToInsuranceForAccount(account->account, account->webPassword)) {
        runAlert(alertWithText(QStringLiteral("The agreement could not be sent."),
                               QStringLiteral("The account service did not answer (%1). Your insurance agreement "
                                              "was not recorded; please try again later.")
                                   .arg(client->lastErrorDescription())));
        return 0;
    }
    return 1;
}

bool QVTolvaneInsuranceAgreementController::agreeToTerms()
{
    const int code = runTermsWindow(
        QStringLiteral("Insurance Agreement"), termsHTML(),
        {{QStringLiteral("View Terms"), -1}, {QStringLiteral("Disagree"), 0}, {QStringLiteral("Agree"), 1}}, nullptr,
        [this](int button) {
            // View Terms opens the page and keeps the window open.
            if (button < 0) {
                viewTerms();
                return -1;
            }
            return button == 1 ? agree() : 0;
        });
    return code == 1;
}

std::optional<QUrl> QVTolvaneInsuranceAgreementController::termsPageURL()
{
    // The URL is parsed strictly from the host setting; a setting that adds a path, a query or no
    // host at all is rejected below. A host holding "/x" gives the path "/x/Account/LogIn/", which
    // fails the check.
    QUrl url(QStringLiteral("https://") + hostSetting(QVRHOWebSiteDefaultsKey, QVRHOWebSiteBuiltIn) +
                 QStringLiteral("/Account/LogIn/"),
             QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String("/Account/LogIn/") || url.hasQuery())
        return std::nullopt;
    url.setQuery(QStringLiteral("InsuranceAgreement"));
    return url;
}

bool QVTolvaneInsuranceAgreementController::viewTerms()
{
    const std::optional<QUrl> url = termsPageURL();
    // False when no valid URL could be made or openUrl reports failure.
    return url && openUrl(*url);
}
