#pragma once
// An indexed family of controls that share one name: the stand-in for the
// control arrays the windows were designed with. The host registers the
// design-time elements (element 0 is the template); further elements are
// made at run time as copies of element 0. Each element knows its family
// and its index, so a control can tell its host which element raised an
// event and build its own identity from them.
//
// The family does not know what its elements are: copying element 0 goes
// through a function that the element type supplies.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace platform {

class ControlFamily : public QObject
{
    Q_OBJECT
public:
    // Indexes are 16-bit signed.
    static constexpr int kMinIndex = -32768;
    static constexpr int kMaxIndex = 32767;

    // Makes a new element as a child of `parent` that carries element 0's
    // persisted properties and its geometry; nullptr when it cannot.
    using CopyFunction = std::function<QWidget *(const QWidget &element0, QWidget *parent)>;

    // The family's object name is its name, so other windows find it with
    // findChild<platform::ControlFamily *>(name) on the host.
    ControlFamily(const QString &name, CopyFunction copy, QObject *parent = nullptr);
    ~ControlFamily() override;

    QString name() const { return m_name; }

    // Registers a design-time element. Fails when the index is out of range
    // or taken, or when the widget already belongs to a family. Every
    // element is named after its family and index (usrHotel3).
    bool add(int index, QWidget *element, QString *whyNot = nullptr);

    // Creates element `index` as a copy of element 0, with element 0's
    // parent, hidden. Fails (nullptr, with the reason) when the index is out
    // of range or already taken, or when there is no element 0 to copy.
    // The index is an int on purpose: the caller's "highest + 1" must fail
    // past 32767, not wrap round to -32768.
    QWidget *load(int index, QString *whyNot = nullptr);

    QWidget *element(int index) const { return m_elements.value(index); }
    template <typename T>
    T *element(int index) const
    {
        return qobject_cast<T *>(element(index));
    }
    std::optional<int> highestIndex() const;
    QList<int> indexes() const { return m_elements.keys(); } // ascending

    // The family a widget belongs to, or nullptr.
    static ControlFamily *familyOf(const QWidget *w);
    // The control's name: its family's name, or the widget's own object
    // name when it belongs to no family.
    static QString nameOf(const QWidget *w);
    // The element's index; 0 for a widget in no family.
    static int indexOf(const QWidget *w);

private:
    bool refuse(int index, QString *whyNot) const;
    void enrol(int index, QWidget *element);

    QString m_name;
    CopyFunction m_copy;
    QMap<int, QWidget *> m_elements;
};

} // namespace platform
