var annDocument = "@KIVO@AC=LINK&FN=@FNURL@@LIBRARY@";
var annList = "@KIVO@AC=ANNOTS&FN=@FNURL@#rev@REVURL@";
var maxQuery = @MAXQUERY@, maxComment = @MAXCOMMENT@;

function annTarget() {
  var o = window.opener;
  if (!o || o.closed) return null;
  var f = o.top && o.top.kivomain && o.top.kivomain.kivodoc;
  return f ? f : o;
}

function validate(form) {
  if (!form.AU.value.replace(/\s+/g, "")) {
    alert("You must specify your name or signature !");
    form.AU.focus();
    return false;
  }
  if (!form.AH.value.replace(/\s+/g, "")) {
    alert("You must give the annotation a header !");
    form.AH.focus();
    return false;
  }
  if (form.AT.value.length > maxComment) {
    alert("Your comment has " + form.AT.value.length + " characters; at most " + maxComment + " can be saved.\nPlease shorten it.");
    form.AT.focus();
    return false;
  }
  // The form goes out in the page's address; a longer one would be refused
  // and the typed text lost.
  var length = sentLength(form);
  if (length > maxQuery) {
    alert("Your annotation is too long to be sent: it takes " + length + " characters of the page address, at most " +
          maxQuery + " are possible.\nA character outside the Western European ones takes up to 13.\n" +
          "Please shorten it; your text stays in the form.");
    form.AT.focus();
    return false;
  }
  return true;
}

// The characters that windows-1252 has beyond Latin-1's.
var cp1252Extra = "\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d" +
                  "\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178";

// The length of one value as the browser sends it from this page: blanks
// as '+', other bytes of the code page as %XX, a line end as %0D%0A, and a
// character the code page lacks as the escaped reference "&#N;".
function sentValueLength(value) {
  var n = 0;
  value = String(value).replace(/\r\n|\r|\n/g, "\n");
  for (var i = 0; i < value.length; i++) {
    var code = value.codePointAt(i);
    if (code > 0xFFFF) i++;
    var c = String.fromCodePoint(code);
    if (c == " " || /[A-Za-z0-9*\-._]/.test(c)) n += 1;
    else if (c == "\n") n += 6;
    else if (code < 0x100 || cp1252Extra.indexOf(c) >= 0) n += 3;
    else n += 9 + String(code).length;
  }
  return n;
}

// The length of the query the form sends.
function sentLength(form) {
  var n = 0, first = true;
  for (var i = 0; i < form.elements.length; i++) {
    var e = form.elements[i];
    if (!e.name || e.disabled || /^(submit|button|reset)$/i.test(e.type)) continue;
    if ((e.type == "checkbox" || e.type == "radio") && !e.checked) continue;
    n += (first ? 0 : 1) + sentValueLength(e.name) + 1 + sentValueLength(e.value);
    first = false;
  }
  return n;
}

function showDoc() {
  var t = annTarget();
  if (t) { t.location.href = annDocument; t.focus(); } else window.location.href = annDocument;
}

function showAnn() {
  var t = annTarget();
  if (t) { t.location.href = annList; t.focus(); } else window.location.href = annList;
}
