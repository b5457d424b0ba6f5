#pragma once
// The check that a PDF document's page tree does not lead back into itself,
// made on the document's bytes before Qt Pdf reads them (Qt Pdf never
// finishes loading such a document). One pass over the text: the time grows
// with the file's size, whatever the file holds (a label's PDF is checked
// after its postage was bought).
#include <QByteArray>

namespace tolvane {

// Whether the page tree, as far as its objects stand in the file as text,
// leads back into itself through "/Kids". Objects packed into object
// streams are not seen.
//
// An object begins where its header "N G obj" stands, and where a
// cross-reference table of the file ("xref", sections "first count", entries
// "offset generation n|f"; every table of an updated file) says it stands,
// whatever stands there (the reader takes it from there). Its text runs to
// the next object, and on through the objects after it until an "endobj": a
// reader that starts at an object whose "endobj" is missing reads on through
// them and takes their keys as its own.
bool pdfPageTreeLeadsBackIntoItself(const QByteArray &data);

} // namespace tolvane
