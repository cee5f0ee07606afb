#pragma once

#include <QString>

#include <memory>

class QObject;
class TReportDocument;
struct TReportLayout;

// What the filter dialog and the report ask of the open viewer. Declared here
// so that neither includes the viewer's unit; defined by it.
namespace Cli_mqa08000 {

// The viewer is open (its factory made it and it is not freed).
bool ViewerIsOpen();
// Throws the Portuguese message that the viewer is not open, when it is not.
void RequireViewer();
// The texts of the header's branch and project-group edits ("" when closed).
QString HeaderBranch();
QString HeaderGroup();
// The number of the analysis the list is compared with ("" for none).
QString ComparedAnalysis();
// The project list: closed, loaded from the filter state, its page change.
void CloseProjectList();
void LoadProjectList();
void ProjectPageChanged(QObject *sender);
// Shows or hides the planned-conclusion column of the project list.
void ShowPlannedConclusion(bool visible);
// The operator's last confirmed filter as the server kept it when the
// viewer opened ("" for none, or when it could not be read).
QString RememberedFilter();
// Keeps a newly confirmed filter on the server for the next session; a
// failure is logged, the confirmation stands.
void RememberFilter(const QString &text);
// The project list as shown, on that layout's title and page: its visible
// columns, its sort, the confirmed filter in words; nullptr when the viewer
// is not open.
std::unique_ptr<TReportDocument> ListDocument(const TReportLayout &layout);

} // namespace Cli_mqa08000
