/*
 * Builds a form of five number fields over the stored core configuration and writes them back as
 * one change. The constructor reads the configuration once, and from then on the field texts are
 * the working copy until submit() or reset() updates the store and closes the dialog. Each field's
 * validator goes through check(), which also reads the other four texts, so a verdict depends on
 * the whole form. Four of the fields start hidden, yet they are validated and written like the
 * visible one.
 */
#include "pages/tools/port_dialog.h"

#include "l10n/app_localizations.h"
#include "pages/tools/setting_validators.h"
#include "providers/config.h"
#include "state.h"
#include "widgets/dialog_text_button.h"
#include "widgets/expand_icon.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kFieldSpacing = 24;

// The tonal round button around the expand arrow.
class ExpandButton : public QAbstractButton
{
  public:
    explicit ExpandButton(CommonExpandIcon *icon, QWidget *parent = nullptr)
        : QAbstractButton(parent), icon_(icon)
    {
        icon_->setParent(this);
        // Presses on the arrow must reach the button underneath, or only the rim around the icon
        // would respond.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {40, 40}; }

  protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize icon = icon_->sizeHint();
        // Centres the icon at its own size: one 24 wide in a 40 wide button starts at x = 8.
        icon_->setGeometry(QRect(QPoint((width() - icon.width()) / 2, (height() - icon.height()) / 2), icon));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &colors = style::Theme::current().colors();
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? style::blend(colors.secondaryContainer, colors.onSecondaryContainer, 0.1)
                                  : colors.secondaryContainer);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

  private:
    CommonExpandIcon *icon_;
};

QString labelOf(PortDialog::Field field)
{
    const AppLocalizations &text = appLocalizations();
    switch (field) {
    case PortDialog::mixed:
        return text.mixedPort();
    case PortDialog::port:
        return text.port();
    case PortDialog::socks:
        return text.socksPort();
    case PortDialog::redir:
        return text.redirPort();
    case PortDialog::tproxy:
        return text.tproxyPort();
    }
    return {};
}

} // namespace

PortDialog::PortDialog(store::Store &store, QWidget *parent) : PortDialog(store, makeParts(), parent) {}

// The base class constructor already needs the form and the action buttons, so they are made
// before any member exists. Passing them on in a Parts value lets the private constructor give the
// same pointers to the base and to its own members.
PortDialog::Parts PortDialog::makeParts()
{
    Parts parts;
    parts.form = new QWidget;
    parts.expandIcon = new CommonExpandIcon(false);
    parts.expand = new ExpandButton(parts.expandIcon);
    parts.reset = new DialogTextButton(appLocalizations().reset());
    parts.submit = new DialogTextButton(appLocalizations().submit());
    return parts;
}

PortDialog::PortDialog(store::Store &store, Parts parts, QWidget *parent)
    : FittedDialog(appLocalizations().port(), parts.form, {parts.expand, parts.reset, parts.submit},
                   std::nullopt, parent),
      store_(store), expand_(parts.expand), expandIcon_(parts.expandIcon), reset_(parts.reset),
      submit_(parts.submit)
{
    setObjectName(QStringLiteral("portDialog"));
    const ClashConfig &config = store_.read(patchClashConfigProvider);
    // Must keep the order of the Field enum, since the loop below uses one index for the value,
    // the label and the field.
    const std::array<qint64, fieldCount> values{config.mixedPort, config.port, config.socksPort,
                                                config.redirPort, config.tproxyPort};
    auto *column = new QVBoxLayout(parts.form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kFieldSpacing);
    for (int i = 0; i < fieldCount; ++i) {
        const auto which = Field(i);
        TextFieldOptions options;
        options.labelText = labelOf(which);
        options.submitOnEnter = true;
        // The lambda ignores the text it is given because check() reads it from the field. It
        // needs all five entries of fields_ filled, so validation has to wait until this loop is
        // done.
        options.validator = [this, which](const QString &) { return check(which); };
        auto *field = new OutlinedTextField(options, QString::number(values[i]));
        field->setObjectName(QStringLiteral("portField%1").arg(i));
        connect(field, &OutlinedTextField::submitted, this, &PortDialog::submit);
        fields_[i] = field;
        column->addWidget(field);
        // Fields 1 to 4 start hidden, matching the initial false of expanded_.
        if (i > 0) {
            field->setVisible(false);
            further_.append(field);
        }
    }
    setFocusProxy(fields_[mixed]);

    // The expander stands at the start of the action row, Reset and Submit at its end.
    if (auto *row = qobject_cast<QBoxLayout *>(expand_->parentWidget() ? expand_->parentWidget()->layout()
                                                                       : nullptr)) {
        // Takes the stretch from the row's first item and puts one in at index 2, which pushes
        // whatever follows to the far end. If the expander is not in a box layout, the row stays
        // as it is.
        row->setStretch(0, 0);
        row->insertStretch(2, 1);
    }
    expand_->setObjectName(QStringLiteral("portExpandButton"));
    applyWithLanguage(expand_, [this] { nameExpander(); });
    connect(expand_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // The coroutine starts at once and keeps running after its task object is dropped here, so the
    // click handler does not wait for the answer.
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        auto resetting = reset();
        Q_UNUSED(resetting);
    });
    connect(submit_, &QAbstractButton::clicked, this, &PortDialog::submit);
}

void PortDialog::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    expandIcon_->setExpand(expanded);
    nameExpander();
    // Hiding leaves the texts alone, so a collapsed field still counts in checks and in submit().
    for (QWidget *field : std::as_const(further_))
        field->setVisible(expanded);
    child()->adjustSize();
    updateGeometry();
}

void PortDialog::nameExpander()
{
    // A toggle to assistive technology, one name whatever it shows: checked while the further fields show.
    expand_->setCheckable(true);
    // A click on a checkable button flips its checked state before clicked is emitted; setting it
    // from expanded_ keeps the two in step, also when submit() expands the form without a click.
    expand_->setChecked(expanded_);
    expand_->setAccessibleName(appLocalizations().showMore());
}

QStringList PortDialog::otherTexts(Field which) const
{
    QStringList texts;
    for (int i = 0; i < fieldCount; ++i) {
        if (i != which)
            texts.append(fields_[i]->text());
    }
    return texts;
}

std::optional<QString> PortDialog::check(Field which) const
{
    return setting_validators::port(labelOf(which), fields_[which]->text(), which == mixed,
                                    otherTexts(which));
}

void PortDialog::submit()
{
    bool valid = true;
    bool hiddenInvalid = false;
    // Goes on after the first failure so that every faulty field gets its message. With "80" in
    // the SOCKS field of a collapsed form, that field fails the range check, hiddenInvalid becomes
    // true and the form opens.
    for (int i = 0; i < fieldCount; ++i) {
        if (!fields_[i]->validate()) {
            valid = false;
            hiddenInvalid = hiddenInvalid || (i > 0 && !expanded_);
        }
    }
    if (!valid) {
        // A fault in a field the user cannot see is shown, not left to be guessed.
        if (hiddenInvalid)
            setExpanded(true);
        return;
    }
    std::array<qint64, fieldCount> values{};
    for (int i = 0; i < fieldCount; ++i)
        values[i] = fields_[i]->text().trimmed().toLongLong();
    store_.notifier(patchClashConfigProvider).update([values](ClashConfig config) {
        config.mixedPort = values[mixed];
        config.port = values[port];
        config.socksPort = values[socks];
        config.redirPort = values[redir];
        config.tproxyPort = values[tproxy];
        return config;
    });
    closeWith(QVariant(true));
}

QCoro::Task<> PortDialog::reset()
{
    // The dialog may be destroyed while the question is open. The guard is tested after the wait,
    // before any member is touched.
    QPointer<PortDialog> self(this);
    auto asking = globalState().showMessage(appLocalizations().resetTip());
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Both a refusal and a question closed without an answer (an empty optional) leave the store
    // and the dialog unchanged.
    if (!self || confirmed != true)
        co_return;
    // Writes fixed values without looking at the texts, so a reset also works while fields are
    // invalid. The values would pass the port check themselves: 7892 is in range, and zeros do not
    // conflict.
    store_.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.mixedPort = 7892;
        config.port = 0;
        config.socksPort = 0;
        config.redirPort = 0;
        config.tproxyPort = 0;
        return config;
    });
    closeWith(QVariant(true));
}

QCoro::Task<> showPortDialog(QWidget *context, store::Store &store)
{
    auto shown = showCommonDialog(context, new PortDialog(store));
    // The dialog's result is dropped, so callers learn only that it has closed.
    co_await std::move(shown);
}
