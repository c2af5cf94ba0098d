var dwf_js="function dwfShowPanel() {\n\
  var panel = document.getElementById(\"filters\");\n\
  if (panel) panel.innerHTML = top.dwf_html;\n\
}\n\
";
var dwf_html="<div class='dwf'><b>Categories</b><br /><label><input type='checkbox' value='1' checked='checked' onclick='top.dwfCategoryClicked(this)' /> General</label><br /><label><input type='checkbox' value='2' checked='checked' onclick='top.dwfCategoryClicked(this)' /> Operation</label></div>";
var dwf_css=".dwf { font-size: 9pt; padding: 4px; }\
.dwf b { color: #004499; }\
";
var dwf_cookie="KIVO_PS400_FILTERS";

// The set's categories, one bit each (the CAT: values of the manifest).
var dwfCategories = [[1, 'General'], [2, 'Operation']];

// The bitmap of the chosen categories: "0" (no filter) when all are chosen.
function dwfChosen() {
  var value = (typeof getCookie == 'function' && getCookie(dwf_cookie)) || '0';
  return parseInt(value.split('|')[0], 16) || 0;
}

// The panel with the boxes as the bitmap has them.
function dwfPanel(bits) {
  var html = "<div class='dwf'><b>Categories</b>";
  for (var i = 0; i < dwfCategories.length; i++) {
    var on = bits == 0 || (bits & dwfCategories[i][0]);
    html += "<br /><label><input type='checkbox' value='" + dwfCategories[i][0] + "'" +
            (on ? " checked='checked'" : '') + " onclick='top.dwfCategoryClicked(this)' /> " + dwfCategories[i][1] +
            '</label>';
  }
  return html + '</div>';
}

// A box clicked: the chosen categories become the filter (kept in the
// cookie), and the tree of the set shows only their documents.
function dwfCategoryClicked(box) {
  var boxes = box.ownerDocument.querySelectorAll('.dwf input'), bits = 0, all = true;
  for (var i = 0; i < boxes.length; i++) {
    if (boxes[i].checked) bits |= Number(boxes[i].value);
    else all = false;
  }
  currentBitmap = all ? '0' : bits.toString(16);
  if (all) del_cookie(dwf_cookie);
  else setCookie(dwf_cookie, currentBitmap, catCookieExpire);
  dwf_html = dwfPanel(all ? 0 : bits);
  var main = top.kivomain;
  if (main && typeof main.dwfiltersRefresh == 'function') {
    main.dwfiltersRefresh();
    if (typeof main.overlay == 'function') main.overlay();
  }
}

// The choice kept from an earlier visit.
if (typeof getCookie == 'function' && dwfChosen()) {
  currentBitmap = dwfChosen().toString(16);
  dwf_html = dwfPanel(dwfChosen());
}
