// The filter panel of a category library's tree frame: a panel sliding in
// from the left, or an overlay, filled from the library's dwf_html.
var filterImageBase = '@IMAGEBASE@';
var filterSliding = @SLIDING@;
var filterImages = [140, 142, 143, 142, 140, 142, 143, 142, 135, 136];
var filterLeft = 6;

function filtersElement() { return document.getElementById('filters'); }
function filterHtml() { return typeof top.dwf_html != 'undefined' ? String(top.dwf_html) : ''; }

function doMoveRight() {
  var f = filtersElement();
  if (!f) return;
  f.style.position = 'absolute';
  f.style.left = filterLeft + 'px';
  if (filterLeft < 307) {
    filterLeft += 20;
    setTimeout(doMoveRight, 15);
  } else {
    showFunnel();
  }
}
function showFunnel() {
  var o = document.getElementById('bgoverlay');
  if (o) {
    o.innerHTML = "<a href='#' onclick='overlay();return false;'><img src='" + filterImageBase + filterImages[0] +
                  "' alt='Filters' border='0' /></a>";
    o.style.visibility = 'visible';
  }
}
function dwfiltersRefresh() { if (typeof top.refreshGUI == 'function' && top.kivomain) top.refreshGUI(); }
function dummyfilter() { return false; }
function overlay() {
  var f = filtersElement();
  if (!f) return;
  if (!f.innerHTML) f.innerHTML = filterHtml();
  f.style.visibility = 'visible';
  if (filterSliding) { filterLeft = 6; doMoveRight(); }
}
function dwfiltersApply(withFolders) {
  if (top.kivomain && typeof top.kivomain.startInstantSearch == 'function') top.kivomain.startInstantSearch(withFolders);
  dwfiltersHide();
}
function dwfiltersReset() {
  if (typeof top.dwf_cookie != 'undefined') top.del_cookie(top.dwf_cookie);
  dwfiltersRefresh();
}
function dwfiltersHide() {
  var f = filtersElement();
  if (f) f.style.visibility = 'hidden';
}
