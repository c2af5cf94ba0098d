
// The document table of contents: the document frame's generateDTOCTree
// builds its tree dfT with cNDoc and aNDoc; this shows it in the tree area.
// flag 1 opens the chapter shown last again.
var dtocImages = { filterRed: '@IMG135@', filterGray: '@IMG136@', redFilter: '@IMG140@', arrow: '@IMG142@', greyFilter: '@IMG143@' };
function generateDTOC(flag) {
  var d = kivoFrame('kivodoc') || window;
  var root = null;
  try {
    if (typeof d.generateDTOCTree != 'function') return false;
    if (!d.dfT || flag == 0) {
      d.nextNodeIdDoc = 0;
      d.generateDTOCTree();
    }
    root = d.dfT;
  } catch (e) {
    return false;
  }
  var area = kivoTocArea();
  if (!area || !root) return false;
  currentTOCType = 'DTOC';
  area.innerHTML = generateTOCToolbar(null) + '<div id="kivo-dtoc">' + renderNodeCollection(root, 0) + '<\/div>';
  adjustDiv();
  if (flag == 1 && d.prevChapterID) {
    var open = area.ownerDocument.getElementById('kivo-node-0-' + d.prevChapterID);
    if (open) { open.style.fontWeight = 'bold'; scrollToPos(open.id); }
  }
  return true;
}
