#pragma once

// The shop pages against the fake panel: a fixture that shows pages at the root of a navigator of their
// own, and readers of what the payment page shows.

#include "api/session/session_fixture.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plans_page.h"
#include "providers/unsettled_order_hold.h"
#include "support/run_task.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"

#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 20s;

class ShopPanelFixture : public sessiontest::SessionTest
{
  protected:
    void SetUp() override
    {
        sessiontest::SessionTest::SetUp();
        m_savedCheckout = checkoutServices();
        // No test inherits a hold on new orders from the one before it.
        UnsettledOrderHold::account().release();
        // The legacy panel takes the account balance off an order when it is saved: with the demo's, every
        // order would be paid whole. A test that wants a balance sets one.
        panel.editAccount(sessiontest::Dialect::legacy, sessiontest::FakePanel::legacyDemoEmail,
                          [](testpanel::FakeAccount &account) { account.balance = 0; });
    }
    void TearDown() override
    {
        navigator.reset();
        UnsettledOrderHold::account().release();
        checkoutServices() = m_savedCheckout;
        sessiontest::SessionTest::TearDown();
    }
    // `page` at the root of a new navigator in a wide window, shown.
    template <class Page> Page *showAtRoot(Page *page)
    {
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(900, 720);
        navigator->setRoot(page);
        navigator->show();
        return page;
    }
    // The plans page in a wide window, loaded.
    PlansPage *showPlans()
    {
        auto *plans = showAtRoot(new PlansPage(store));
        EXPECT_TRUE(testsupport::runUntil([&] { return !plans->isLoading(); }, kBound));
        EXPECT_FALSE(plans->errorText().has_value());
        return plans;
    }
    // The question whether to cancel a waiting order, when it is the dialog on top.
    QWidget *cancelOrderQuestion() const
    {
        ModalRoute *route = ModalRoute::topmost(navigator.get());
        return route && route->content() &&
                       route->content()->objectName() == QStringLiteral("cancelOrderQuestion")
                   ? route->content()
                   : nullptr;
    }
    store::Store store;
    std::unique_ptr<BaseNavigator> navigator;
    CheckoutServices m_savedCheckout;
};

// The rows of a summary card (the payment page's, the plan detail's) that name an amount, as "label=value".
QStringList amountRows(const QWidget *summary)
{
    QStringList rows;
    for (QLabel *label : summary->findChildren<QLabel *>()) {
        if (label->objectName() == QStringLiteral("shopSummaryValue") && !rows.isEmpty())
            rows.last() += u'=' + label->text();
        else
            rows.append(label->text());
    }
    rows.removeIf([](const QString &row) { return !row.contains(u'¥'); });
    return rows;
}

QStringList amountRows(const PaymentPage *page)
{
    return amountRows(page->summary());
}

// The names on the payment page's method tiles, in order.
QStringList methodNames(const PaymentPage *page)
{
    QStringList names;
    for (QWidget *tile : page->methodList()->findChildren<QWidget *>(
             QRegularExpression(QStringLiteral("^paymentMethod_")), Qt::FindDirectChildrenOnly))
        names.append(tile->findChild<QLabel *>()->text());
    return names;
}

} // namespace
