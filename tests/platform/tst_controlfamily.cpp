// Indexed control families: new elements are copies of element 0, and
// every element can tell its family and index.

#include "TestSupport.h"

#include "platform/ControlFamily.h"

#include <QWidget>
#include <memory>

using platform::ControlFamily;

namespace {
// The element type supplies the copy; here it copies the geometry and one
// property that stands for the persisted ones.
QWidget *copyPlainWidget(const QWidget &element0, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setGeometry(element0.geometry());
    w->setProperty("Text", element0.property("Text"));
    return w;
}

struct Host
{
    QWidget window;
    ControlFamily *family = new ControlFamily(QStringLiteral("usrHotel"), copyPlainWidget, &window);
    QWidget *element0 = new QWidget(&window);
    QWidget *element1 = new QWidget(&window);

    Host()
    {
        element0->setGeometry(304, 64, 73, 36);
        element0->setProperty("Text", QStringLiteral("酒店宾馆"));
        element1->setGeometry(0, 88, 73, 36);
        family->add(0, element0);
        family->add(1, element1);
    }
};
} // namespace

class tst_ControlFamily : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadCopiesElementZero();
    void loadIndexRules_data();
    void loadIndexRules();
    void loadNeedsElementZero();
    void addRefusesTakenIndexAndForeignElement();
    void indexesFollowCreationAndDeletion();
    void widgetOutsideAnyFamily();
};

// A new element carries element 0's properties and geometry, lives beside
// it, and stays hidden although its parent is shown.
void tst_ControlFamily::loadCopiesElementZero()
{
    Host host;
    host.window.show();
    QString why;
    QWidget *made = host.family->load(2, &why);
    QVERIFY2(made, qPrintable(why));
    QCOMPARE(made->parentWidget(), &host.window);
    QVERIFY(made->isHidden());
    QCOMPARE(made->geometry(), host.element0->geometry());
    QCOMPARE(made->property("Text").toString(), QStringLiteral("酒店宾馆"));
    QCOMPARE(host.family->element(2), made);
    QCOMPARE(ControlFamily::familyOf(made), host.family);
    QCOMPARE(ControlFamily::nameOf(made), QStringLiteral("usrHotel"));
    QCOMPARE(ControlFamily::indexOf(made), 2);
    QCOMPARE(made->objectName(), QStringLiteral("usrHotel2"));
    QCOMPARE(host.window.findChild<ControlFamily *>(QStringLiteral("usrHotel")), host.family);
}

// Elements 0 and 1 exist. Indexes are 16-bit: the element after 32767 must
// not wrap round to -32768.
void tst_ControlFamily::loadIndexRules_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("created");
    QTest::newRow("next free") << 2 << true;
    QTest::newRow("exists") << 1 << false;
    QTest::newRow("template exists") << 0 << false;
    QTest::newRow("highest index") << 32767 << true;
    QTest::newRow("past the highest") << 32768 << false;
    QTest::newRow("lowest index") << -32768 << true;
    QTest::newRow("below the lowest") << -32769 << false;
}

void tst_ControlFamily::loadIndexRules()
{
    QFETCH(int, index);
    QFETCH(bool, created);
    Host host;
    const QList<int> before = host.family->indexes();
    QWidget *existing = host.family->element(index);
    QString why;
    QWidget *made = host.family->load(index, &why);
    QCOMPARE(made != nullptr, created);
    if (created) {
        QCOMPARE(ControlFamily::indexOf(made), index);
        QVERIFY(host.family->indexes().contains(index));
    } else {
        QVERIFY(!why.isEmpty());
        QCOMPARE(host.family->indexes(), before);
        QCOMPARE(host.family->element(index), existing);
    }
}

void tst_ControlFamily::loadNeedsElementZero()
{
    QWidget window;
    ControlFamily family(QStringLiteral("usrBank"), copyPlainWidget);
    QVERIFY(family.add(1, new QWidget(&window)));
    QString why;
    QVERIFY(!family.load(2, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(family.indexes(), QList<int>({1}));
}

void tst_ControlFamily::addRefusesTakenIndexAndForeignElement()
{
    Host host;
    auto *other = new QWidget(&host.window);
    QVERIFY(!host.family->add(1, other));
    QVERIFY(!host.family->add(40000, other));
    ControlFamily second(QStringLiteral("usrPost"), copyPlainWidget);
    QVERIFY(!second.add(1, host.element1));
    QCOMPARE(ControlFamily::nameOf(host.element1), QStringLiteral("usrHotel"));
    QVERIFY(host.family->add(5, other));
    QCOMPARE(ControlFamily::indexOf(other), 5);
}

// The highest index names the palette icon; a deleted element frees its
// index.
void tst_ControlFamily::indexesFollowCreationAndDeletion()
{
    Host host;
    QCOMPARE(host.family->highestIndex(), std::optional<int>(1));
    QVERIFY(host.family->load(2));
    QVERIFY(host.family->load(3));
    QCOMPARE(host.family->indexes(), QList<int>({0, 1, 2, 3}));
    QCOMPARE(host.family->highestIndex(), std::optional<int>(3));
    delete host.family->element(3);
    QCOMPARE(host.family->highestIndex(), std::optional<int>(2));
    QVERIFY(!host.family->element(3));
    QVERIFY(host.family->load(3));
}

// A widget named on its own is a family of one; once its family is gone an
// element no longer claims to belong to it.
void tst_ControlFamily::widgetOutsideAnyFamily()
{
    QWidget loose;
    loose.setObjectName(QStringLiteral("usrLoose"));
    QCOMPARE(ControlFamily::familyOf(&loose), nullptr);
    QCOMPARE(ControlFamily::nameOf(&loose), QStringLiteral("usrLoose"));
    QCOMPARE(ControlFamily::indexOf(&loose), 0);

    QWidget window;
    auto *element = new QWidget(&window);
    {
        ControlFamily family(QStringLiteral("usrGov"), copyPlainWidget);
        family.add(3, element);
        QCOMPARE(ControlFamily::indexOf(element), 3);
    }
    QCOMPARE(ControlFamily::familyOf(element), nullptr);
    QCOMPARE(ControlFamily::indexOf(element), 0);
}

CITYINFO_REGISTER_TEST(tst_ControlFamily)
#include "tst_controlfamily.moc"
