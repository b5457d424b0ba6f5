#pragma once
// A request of a server client that can charge, sent by a test as the
// program sends every one: through the charge gate (services/ChargeGate.h),
// which lends the key the call takes. The test keeps no log, so the record
// the gate writes ends with the request, whatever came back; a gate that
// refuses to send (the program is stopping, the journal cannot be written)
// fails the test and answers an empty reply.
#include "services/ChargeGate.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace tolvane::test {

template <typename Send>
auto throughChargeGate(Send &&send) -> std::decay_t<decltype(send(std::declval<const ChargeKey &>()))>
{
    std::decay_t<decltype(send(std::declval<const ChargeKey &>()))> reply{};
    PurchaseIntent intent;
    intent.kind = PurchaseIntentPurchase;
    const ChargeTicket ticket = ChargeGate::pass(
        intent, nullptr,
        [&](PurchaseIntent &, const ChargeKey &key) {
            reply = send(key);
            return ChargeReply::Charged;
        },
        ChargeEnd::AtCharge);
    if (ticket.outcome() == ChargeOutcome::NotSent)
        ADD_FAILURE() << "the charge gate sent nothing: " << ticket.refusal().toStdString();
    return reply;
}

} // namespace tolvane::test
