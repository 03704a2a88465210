#pragma once

#include <QString>

// The progress of a long job the user may cancel, shown while the object lives (see
// DialogService::progress). The job calls Update as it goes, on the UI thread.
class TProgress {
public:
    virtual ~TProgress();
    // Shows done (of the total given when it was opened) with text under the title, lets the
    // windows repaint and the cancel button be pressed. False once the user has cancelled.
    virtual bool Update(int done, const QString& text) = 0;
};
