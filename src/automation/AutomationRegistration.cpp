/*
 * Builds and registers the program's one QVGlimraAutomation, and at the program's end finishes its
 * callbacks before clearing the registration.
 */
#include "automation/AutomationRegistration.h"

std::shared_ptr<QVGlimraAutomation> registerAutomationServices()
{
    auto automation =
        std::make_shared<QVGlimraAutomation>(QVPackageEnvironment::program({}), QVAutomationAccount::program());
    setAutomationServices(automation);
    return automation;
}

void finishAutomationServices()
{
    // Registered services of another type, or none, skip finish() but are still cleared.
    if (const auto automation = std::dynamic_pointer_cast<QVGlimraAutomation>(automationServices()))
        automation->callbacks().finish();
    setAutomationServices(nullptr);
}
