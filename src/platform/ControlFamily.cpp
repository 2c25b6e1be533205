/*
 * Keeps a map from index to widget and marks each widget with two dynamic properties, so the link
 * can be followed both ways. add() takes an existing widget and load() makes one from element 0;
 * both ask refuse() about the index before enrol() records it. The map does not own the widgets: a
 * destroyed widget takes its entry out, and a destroyed family clears the marks.
 */
#include "ControlFamily.h"

namespace platform {

namespace {
// Where an element keeps its family and index.
constexpr char kFamilyProperty[] = "cityinfo_controlFamily";
constexpr char kIndexProperty[] = "cityinfo_controlIndex";

// The constant false lets add() store the reason and fail in one statement.
bool setReason(QString *whyNot, const QString &reason)
{
    if (whyNot)
        *whyNot = reason;
    return false;
}
} // namespace

ControlFamily::ControlFamily(const QString &name, CopyFunction copy, QObject *parent)
    : QObject(parent), m_name(name), m_copy(std::move(copy))
{
    setObjectName(name);
}

ControlFamily::~ControlFamily()
{
    // Elements may outlive the family (they belong to their parent widget);
    // they must not point at it afterwards.
    for (QWidget *w : std::as_const(m_elements)) {
        // An invalid QVariant removes a dynamic property, so familyOf() then gives nullptr.
        w->setProperty(kFamilyProperty, QVariant());
        w->setProperty(kIndexProperty, QVariant());
    }
}

// True means the index cannot be used, the reverse of what add() returns.
bool ControlFamily::refuse(int index, QString *whyNot) const
{
    QString reason;
    if (index < kMinIndex || index > kMaxIndex)
        reason = QStringLiteral("%1: index %2 is outside %3..%4").arg(m_name).arg(index).arg(kMinIndex).arg(kMaxIndex);
    else if (m_elements.contains(index))
        reason = QStringLiteral("%1: element %2 already exists").arg(m_name).arg(index);
    else
        return false;
    setReason(whyNot, reason);
    return true;
}

void ControlFamily::enrol(int index, QWidget *element)
{
    m_elements.insert(index, element);
    element->setProperty(kFamilyProperty, QVariant::fromValue<QObject *>(this));
    element->setProperty(kIndexProperty, index);
    // Tests and other windows find an element as "usrHotel3".
    element->setObjectName(m_name + QString::number(index));
    // The pointer is only compared here, since the widget's own part is already gone when
    // destroyed() arrives. With the family as context, the connection ends with it.
    connect(element, &QObject::destroyed, this, [this, index, element] {
        if (m_elements.value(index) == element)
            m_elements.remove(index);
    });
}

bool ControlFamily::add(int index, QWidget *element, QString *whyNot)
{
    if (!element)
        return setReason(whyNot, QStringLiteral("%1: no widget to add").arg(m_name));
    if (refuse(index, whyNot))
        return false;
    // A widget holds one mark, so a second family would overwrite it while the first still listed
    // the widget.
    if (familyOf(element))
        return setReason(whyNot, QStringLiteral("%1: the widget already belongs to %2")
                                     .arg(m_name, familyOf(element)->name()));
    enrol(index, element);
    return true;
}

QWidget *ControlFamily::load(int index, QString *whyNot)
{
    if (refuse(index, whyNot))
        return nullptr;
    const QWidget *element0 = element(0);
    if (!element0) {
        setReason(whyNot, QStringLiteral("%1: there is no element 0 to copy").arg(m_name));
        return nullptr;
    }
    QWidget *parent = element0->parentWidget();
    // An empty copy function ends like one that returns nullptr: with a reason and nothing
    // enrolled.
    QWidget *made = m_copy ? m_copy(*element0, parent) : nullptr;
    if (!made) {
        setReason(whyNot, QStringLiteral("%1: element 0 cannot be copied").arg(m_name));
        return nullptr;
    }
    if (made->parentWidget() != parent)
        made->setParent(parent);
    // Explicitly hidden, so that showing the host does not show it.
    made->hide();
    enrol(index, made);
    return made;
}

std::optional<int> ControlFamily::highestIndex() const
{
    if (m_elements.isEmpty())
        return std::nullopt;
    // The map is sorted by key, so indexes 0, 1 and 5 give 5; gaps are not looked for.
    return m_elements.lastKey();
}

ControlFamily *ControlFamily::familyOf(const QWidget *w)
{
    return w ? qobject_cast<ControlFamily *>(w->property(kFamilyProperty).value<QObject *>()) : nullptr;
}

QString ControlFamily::nameOf(const QWidget *w)
{
    if (const ControlFamily *f = familyOf(w))
        return f->name();
    return w ? w->objectName() : QString();
}

int ControlFamily::indexOf(const QWidget *w)
{
    // Element 0 gives 0 as well, so only familyOf() tells it from a widget without a family.
    return familyOf(w) ? w->property(kIndexProperty).toInt() : 0;
}

} // namespace platform
