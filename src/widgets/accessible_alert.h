#pragma once

#include <functional>

class QWidget;

// Tells assistive technology that `widget`, an alert (a status message, an error banner) whose name is its
// text, has just appeared or changed, so that a screen reader reads it out without the focus going there.
void announceAlert(QWidget *widget);

// Sees every alert announced from now on (null: none), whether or not a bus listens: the toolkit hands
// the announcement on only while one does.
void watchAlerts(std::function<void(QWidget *)> watcher);
