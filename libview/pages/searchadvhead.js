<script type="text/javascript">
<!--
// Enter in a text field sends the form.
function netscapeKeyPress(e) {
  e = e || window.event;
  var target = e.target || e.srcElement;
  var key = e.keyCode || e.which;
  if (key == 13 && target && target.type == 'text') {
    sendForm();
    return false;
  }
  return true;
}
document.onkeypress = netscapeKeyPress;

function stripAllBlanks(text) { return String(text).replace(/\s+/g, ''); }

// A date YYYY-MM-DD: a real day of a year other than 0.
function isDate(text) {
  var m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(text));
  if (!m) return false;
  var year = Number(m[1]), month = Number(m[2]), day = Number(m[3]);
  if (year == 0 || month < 1 || month > 12 || day < 1) return false;
  var leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  var days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return day <= days[month - 1];
}

var NOT_FIRST = 'Search expression may not start with the NOT (-) or OR (|) operator.';

// The title fields joined by their operators; an operator goes with an
// empty field after it.
function titleExpression(f) {
  var text = stripLeadingBlanks(f.lib_title1.value);
  var second = stripLeadingBlanks(f.lib_title2.value), third = stripLeadingBlanks(f.lib_title3.value);
  if (second != '') text += f.lib_bool2.value + second;
  if (third != '') text += f.lib_bool3.value + third;
  return text;
}
