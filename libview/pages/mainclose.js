var ua = navigator.userAgent;
var isAgentMobile = 0;
if (ua.indexOf(' Mobile') >= 0 || ua.indexOf(' IEMobile') >= 0 || ua.indexOf(' Opera Mobi') >= 0 ||
    ua.indexOf(' Android') >= 0) isAgentMobile = 1;
var treeLoaded=0; 
var kivoVers=901; 
var helpCount=@HELPCOUNT@; 
var helpID="@HELPID@";
var msgDisplayed=0;
var BFlag = checkBrowser();
var searchHint = idSet == 0 ? 'Search library title/date' : 'Search library title/identity/date';
rT.sort(sortDateDescending);
