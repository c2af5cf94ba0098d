// The script of a search result list: help, documents of a library opened
// in the browser, the list's check boxes and its sort links. The server
// fills @HELPID@ and @HELPCOUNT@ (script-string escaped).
var helpID = '@HELPID@';
var helpCount = @HELPCOUNT@;

function openHelp(url) {
  var count = helpCount;
  try { if (typeof top.helpCount != 'undefined') count = top.helpCount; } catch (e) {}
  if (count == 0) {
    alert('The Help file is not available! Please refer to the installation guide.');
    return;
  }
  var height = Math.max(600, Math.round(screen.height * 0.6));
  var left = screen.width - 800 - 21;
  var w = window.open(url + '&DB=' + encodeURIComponent(helpID), 'KIVOHELP',
                      'titlebar=no,toolbar=no,menubar=no,location=no,status=no,scrollbars=yes,resizable=yes,' +
                      'width=800,height=' + height + ',top=0,left=' + left);
  if (w) w.focus();
}

// A document of the library opened in the browser fills the whole window.
function openDoc(url) {
  url = String(url).replace(/([?&])DB=[^&#]*&?/i, '$1').replace(/[?&]$/, '');
  if (String(top.location.href) == url) top.location.reload();
  else top.location.href = url;
}

// The window that shows the list: the document frame, or the top window.
function listWindow() { return self.name == 'kivodoc' ? self : top; }
function withoutAnchor(url) {
  var at = url.indexOf('#');
  return at >= 0 ? url.substring(0, at) : url;
}
function setParam(url, name, value) {
  var re = new RegExp('([?&])' + name + '=[^&]*', 'i');
  if (re.test(url)) return url.replace(re, '$1' + name + '=' + value);
  return url + (url.indexOf('?') >= 0 ? '&' : '?') + name + '=' + value;
}
function paramValue(url, name) {
  var m = new RegExp('[?&]' + name + '=([^&]*)', 'i').exec(url);
  return m ? m[1] : null;
}
function reloadAs(url, action) { return url.replace(/([?&])AC=SEARCH(?=&|$)/i, '$1AC=' + action); }

function storeCookie(name, value) {
  var d = new Date();
  d.setTime(d.getTime() + 20000 * 86400000);
  document.cookie = name + '=' + value + '; expires=' + d.toUTCString() + '; path=/';
}
// A check box changed: the cookie keeps the choice and the list is loaded
// again with it.
function showSetting(url, name, value) {
  storeCookie(name, value);
  url = reloadAs(withoutAnchor(url), 'SEARCHMSG');
  url = setParam(url, name == 'showAllTitles' ? 'MT' : 'SP', value);
  var box = document.getElementsByName(name)[0];
  if (box) box.checked = value == '1';
  return url;
}
function setCookie(name, value) {
  var w = listWindow();
  w.location.href = showSetting(String(w.location.href), name, value);
}
function setCookieMulti(url, name, value) {
  listWindow().location.href = showSetting(String(url), name, value);
}

// A sort link: the clicked column keeps the order it was given when it is
// the sorted one, and starts from the base order otherwise.
function sortUrl(url, order, column, base) {
  url = reloadAs(withoutAnchor(url), 'SORTMSG');
  var sorted = paramValue(url, 'BA');
  if (sorted != null && sorted.toUpperCase() == column) return setParam(url, 'OD', order);
  return setParam(setParam(url, 'OD', base), 'BA', column);
}
function showSorted(url) {
  if (self.name == 'kivodoc') {
    self.location.href = url;
    return;
  }
  top.location.href = url;
  if (typeof top.resetCountVariables == 'function') top.resetCountVariables();
  if (top.toolbar && top.toolbar.location) top.toolbar.location.reload();
}
function sortdisplay(order, column, base) {
  showSorted(sortUrl(String(listWindow().location.href), order, column, base));
}
function sortdisplayMulti(url, order, column, base) { showSorted(sortUrl(String(url), order, column, base)); }
