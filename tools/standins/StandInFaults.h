#pragma once
// Faults after the charge, for tests: the stand-in vendor charges the
// account as asked and then loses its reply, as a server or a network can
// after the money moved. Armed through the control road (only when
// enabled):
//   POST /standins/control/after-charge?service=S&fault=F[&ms=N][&count=N]
//     S: postage (the postage server: purchases, indicia, stamps) or
//        labelserver (the label server's labels);
//     F: drop   the connection closed without a byte,
//        empty  HTTP 200 with an empty body,
//        short  HTTP 200 with the first half of the reply only,
//        500    HTTP 500 with an empty body,
//        delay  the whole reply after N milliseconds (default 70000), later
//               than the program waits (a test may also kill the program
//               while the reply is held);
//     count: how many charges in a row meet the fault (default 1).
//   POST /standins/control/after-charge?service=S&fault=none  disarms it.
// A request that charges nothing (a status, a refused request, a reprint)
// is answered as usual and uses up nothing. Replies: 200 with "{}", 400
// with the reason.
#include "LocalHttpServer.h"

#include <QMap>
#include <QString>

#include <mutex>

class StandInFaults
{
public:
    using Reply = tolvane::test::ScriptedReply;
    using Request = tolvane::test::RecordedRequest;

    static constexpr const char *ControlPath = "/standins/control/after-charge";

    Reply control(const Request &request);
    // The reply as sent: the armed fault of the service when the request
    // charged the account, else the reply itself.
    Reply afterAnswer(const QString &service, bool charged, Reply reply);

private:
    struct Fault {
        QString kind;
        int milliseconds = 70000;
        int count = 1;
    };
    std::mutex m_mutex;
    QMap<QString, Fault> m_faults;
};
