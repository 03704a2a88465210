#pragma once

#include <QString>
#include <functional>
#include <optional>

class TClientDataSet;

// A string field of a record set. Its value belongs to the record set's current record (or,
// while a view reads another row, to that row). Null is distinct from the empty text.
class TField {
public:
    // text: starts empty, the handler fills it; displayText tells display from editing.
    using GetTextHandler = std::function<void(TField& sender, QString& text, bool displayText)>;
    using SetTextHandler = std::function<void(TField& sender, const QString& text)>;

    TField(TClientDataSet& dataSet, int index, QString name, int size);

    TClientDataSet& DataSet() const { return *dataSet_; }
    int Index() const { return index_; }
    const QString& FieldName() const { return name_; }
    int Size() const { return size_; }
    QString DisplayLabel() const { return label_.isEmpty() ? name_ : label_; }
    void SetDisplayLabel(const QString& label) { label_ = label; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    const QString& EditMask() const { return editMask_; }
    void SetEditMask(const QString& mask) { editMask_ = mask; }

    // Value of the record the field currently reads.
    bool IsNull() const;
    QString AsString() const;  // null reads as the empty text
    std::optional<QString> Value() const;
    void SetAsString(const QString& value);  // raises outside edit or insert state
    void Clear();                            // makes the value null

    // Texts: through OnGetText when set, else the value (the display text lays the value into
    // the edit mask when there is one).
    QString DisplayText() const;
    QString GetEditText() const;
    // Writes a text: through OnSetText when set, else SetAsString.
    void SetText(const QString& text);

    GetTextHandler OnGetText;
    SetTextHandler OnSetText;

private:
    TClientDataSet* dataSet_;
    int index_;
    QString name_;
    int size_;
    QString label_;
    bool visible_ = true;
    QString editMask_;
};
