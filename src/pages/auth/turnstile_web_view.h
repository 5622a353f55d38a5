#pragma once

class QWidget;
class TurnstileView;

// The web view of the Turnstile page, from the web view module: the module (and the web engine with it)
// is loaded when the first challenge is shown, never before.
TurnstileView *createTurnstileWebView(QWidget *parent);
