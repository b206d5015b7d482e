#pragma once

#include <QString>

class QAbstractScrollArea;

/// Names a scrolling area for a screen reader, and its two scroll bars after it
/// ("Status log, vertical scroll bar"), which Qt leaves without a name.
void nameScrollArea(QAbstractScrollArea& area, const QString& name,
                    const QString& description = QString());
