
// The collection table of contents: generateCollectionTree builds cfT with
// cNCol and aNCol once; this shows it in the tree area.
var ctocImages = { filterRed: '@IMG135@', filterGray: '@IMG136@', redFilter: '@IMG140@', arrow: '@IMG142@', greyFilter: '@IMG143@' };
var ctocBuilt = 0;
function generateCTOC(flag) {
  if (typeof generateCollectionTree != 'function') return false;
  if (!ctocBuilt || flag == 2) {
    nextNodeIdCol = 0;
    generateCollectionTree();
    ctocBuilt = 1;
  }
  var area = kivoTocArea();
  if (!area || !cfT) return false;
  currentTOCType = 'CTOC';
  area.innerHTML = generateTOCToolbar(null) + '<div id="kivo-ctoc">' + renderNodeCollection(cfT, 0) + '<\/div>';
  adjustDiv();
  return true;
}
