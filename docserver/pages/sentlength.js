// How long a form's query is as the browser sends it from one of our pages,
// which go out in the page address: kivoweb refuses a query longer than
// maxQueryLength, and what was typed would be lost with the page.
var maxQueryLength = @MAXQUERY@;

// The characters that windows-1252 has beyond Latin-1's.
var cp1252Extra = "\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d" +
                  "\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178";

// The length of one value as sent: blanks as '+', other bytes of the code
// page as %XX, a line end as %0D%0A, and a character the code page lacks as
// the escaped reference "&#N;".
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
function formSentLength(form) {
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

// True when the search form fits the address. Otherwise says how many plain
// letters its search text may have: the named fields hold it, each a copy
// when `copies`, else each a part. The form is not sent and keeps the text.
function searchFitsAddress(form, names, copies) {
  if (formSentLength(form) <= maxQueryLength) return true;
  var kept = [];
  for (var i = 0; i < names.length; i++) {
    var field = form.elements[names[i]];
    kept.push(field ? field.value : null);
    if (field) field.value = "";
  }
  var room = maxQueryLength - formSentLength(form);
  for (var j = 0; j < names.length; j++)
    if (kept[j] != null) form.elements[names[j]].value = kept[j];
  if (copies) room = Math.floor(room / names.length);
  alert("The search text is too long to be sent: at most " + Math.max(0, room) + " characters" +
        (copies ? "" : " in all fields together") +
        " (a character other than a plain letter or digit counts as three or more).\nPlease shorten it.");
  return false;
}
