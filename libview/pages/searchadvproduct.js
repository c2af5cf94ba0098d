function stripLeadingBlanks(text) { return top.stripLeadingBlanks(text); }

function sendForm() {
  var f = document.forms.conditions, q = document.forms.queryform;
  var fields = [f.lib_title1, f.lib_title2, f.lib_title3, f.lib_id];
  var any = false;
  for (var i = 0; i < fields.length; i++) {
    var value = stripLeadingBlanks(fields[i].value);
    if (value != '' && !top.checkOperatorValidity(value)) {
      alert(NOT_FIRST);
      fields[i].focus();
      return false;
    }
    if (value != '') any = true;
  }
  var from = stripAllBlanks(f.lib_date1.value), to = stripAllBlanks(f.lib_date2.value);
  if (!any && from == '' && to == '') {
    alert('@NOTHING@');
    return false;
  }
  q.PN.value = titleExpression(f);
  q.PI.value = stripLeadingBlanks(f.lib_id.value);
  q.PF.value = from;
  q.PT.value = to;
  q.PS.value = '';
  q.submit();
  return false;
}
