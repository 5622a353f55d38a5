#pragma once

class QWidget;
class TurnstileView;

// The web engine view of the Turnstile page. Only this source touches the web engine, and only when a
// challenge is shown, so the rest of the program never starts it.
TurnstileView *createTurnstileWebView(QWidget *parent);
