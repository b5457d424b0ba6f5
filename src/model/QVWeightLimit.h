#pragma once
// The heaviest weight a mail class carries for a piece size, and the line
// that tells the user so. A weight above a class's heaviest step has no
// price in that class: it must never be taken as one of the class's lighter
// steps (that would print a label for less postage than the piece needs).
//
// The steps are the class's weight menu in whole or fractional ounces, in
// menu order ("1", "2", ..., "13"; "3.5" for a letter's last step), as the
// rate classes give them. Used by the main window for a typed or weighed
// weight and by package processing for the weights of automation, links and
// web-store orders, so that both refuse the same weights with the same words.
#include <QString>
#include <QStringList>

#include <optional>

struct QVWeightLimit {
    // The heaviest step, in ounces as the steps give it (the whole-ounce
    // step 4 of a letter menu stands for its 3.5-ounce step; weights are
    // compared in the same whole ounces that pricing uses).
    double heaviestOunces = 0;
    // "First-Class Mail packages weigh at most 13 oz".
    QString text;

    // Whether a piece of `ounces` is heavier than the heaviest step.
    bool isExceededBy(double ounces) const { return ounces > heaviestOunces; }
};

// The limit of the class named `className` (the name the user sees, e.g.
// "First-Class Mail") for pieces of `size` (a domestic size key such as
// "QVUSPSLetterSize", or an international size such as "envelope"), from the
// class's steps in ounces. Nothing when no step is a positive number (the
// class has no weight menu for that size: nothing to compare against).
std::optional<QVWeightLimit> weightLimitForSteps(const QString &className, const QString &size,
                                                 const QStringList &orderedOunces);

// A weight in ounces as the limit line shows it: "13 oz", "3.5 oz", "70 lb",
// "1 lb 4 oz".
QString weightLimitWeightText(double ounces);
