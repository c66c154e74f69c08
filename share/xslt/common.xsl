<?xml version="1.0" encoding="UTF-8"?>
<!-- Pieces every page of the status site and of the reports shares: the head,
     the banner, status pills, state icons, the group tree and value formatting. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <!-- A site has thousands of pages made side by side: values are computed
       with select expressions wherever that can be done, because a variable
       or parameter with content builds a result tree, and every result tree
       takes the XML library's one process-wide lock. -->

  <!-- Epoch 0 in any time zone: the check never ran. -->
  <xsl:variable name="never1" select="'01 Jan 1970'"/>
  <xsl:variable name="never2" select="'31 Dec 1969'"/>
  <xsl:variable name="upper" select="'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"/>
  <xsl:variable name="lower" select="'abcdefghijklmnopqrstuvwxyz'"/>
  <!-- The class of each status text, looked up as
       substring-before(substring-after($classes, concat('|', $status, ':')), '|');
       a status not listed (none found) is "none". -->
  <xsl:variable name="classes" select="'|OK:ok|Error:err|Alerting:alert|Checking:busy|'"/>

  <xsl:template name="doctype">
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
  </xsl:template>

  <xsl:template name="head">
    <xsl:param name="title"/>
    <head>
      <meta name="viewport" content="width=device-width, initial-scale=1"/>
      <title><xsl:value-of select="$title"/></title>
      <link rel="stylesheet" href="main.css"/>
    </head>
  </xsl:template>

  <!-- current: overview, log or report; stamp: when the page was made
       (reports); live: a page of the status site, whose time of export comes
       from times.js (see footer); logs: the page's recent events, whose newest line of the service tells
       whether it has stopped ("Service stopped.", logged before its last
       export). -->
  <xsl:template name="banner">
    <xsl:param name="current"/>
    <xsl:param name="stamp"/>
    <xsl:param name="subtitle" select="'Network status'"/>
    <xsl:param name="live" select="false()"/>
    <xsl:param name="logs" select="/.."/>
    <xsl:variable name="service" select="$logs[@Type = 'S' and @Category = 'Service'][last()]"/>
    <header class="banner">
      <div class="brand"><span class="mark"></span>Corvane</div>
      <div class="sub">
        <xsl:value-of select="$subtitle"/>
        <xsl:if test="$live"><span id="updated"></span></xsl:if>
        <xsl:if test="normalize-space($stamp) != ''">
          <xsl:text> &#183; updated </xsl:text>
          <xsl:value-of select="normalize-space($stamp)"/>
        </xsl:if>
      </div>
      <nav>
        <xsl:choose>
          <xsl:when test="$current = 'report'">
            <a class="current" href="report.htm">Report</a>
          </xsl:when>
          <xsl:otherwise>
            <a href="index.htm">
              <xsl:if test="$current = 'overview'"><xsl:attribute name="class">current</xsl:attribute></xsl:if>
              <xsl:text>Overview</xsl:text>
            </a>
            <a href="log.htm">
              <xsl:if test="$current = 'log'"><xsl:attribute name="class">current</xsl:attribute></xsl:if>
              <xsl:text>Recent events</xsl:text>
            </a>
          </xsl:otherwise>
        </xsl:choose>
      </nav>
    </header>
    <xsl:if test="$service/@Message = 'Service stopped.'">
      <div class="stopped">
        <xsl:text>The service stopped at </xsl:text>
        <xsl:value-of select="$service/@Time"/>
        <xsl:text>: the checks do not run and these pages are no longer updated.</xsl:text>
      </div>
    </xsl:if>
  </xsl:template>

  <!-- live: a page of the status site. The times that move on with every
       check or export (when the site was written, when each check last ran,
       the spans of its statistics) are not in its pages but in times.js,
       written again on every export and filled in where a page marks them:
       a page then changes only when what it shows does, and an export
       leaves it alone otherwise. -->
  <xsl:template name="footer">
    <xsl:param name="live" select="false()"/>
    <footer>Corvane network monitor</footer>
    <xsl:if test="$live"><script src="times.js"></script></xsl:if>
  </xsl:template>

  <!-- ok, err, alert, busy or none for a status text. -->
  <xsl:template name="status-class">
    <xsl:param name="status"/>
    <xsl:choose>
      <xsl:when test="$status = 'OK'">ok</xsl:when>
      <xsl:when test="$status = 'Error'">err</xsl:when>
      <xsl:when test="$status = 'Alerting'">alert</xsl:when>
      <xsl:when test="$status = 'Checking'">busy</xsl:when>
      <xsl:otherwise>none</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- icon: false where the status pictures are not copied (reports). -->
  <xsl:template name="status-pill">
    <xsl:param name="status"/>
    <xsl:param name="icon" select="true()"/>
    <xsl:variable name="found" select="substring-before(substring-after($classes, concat('|', $status, ':')), '|')"/>
    <xsl:variable name="class" select="concat($found, substring('none', 1, 4 * not($found)))"/>
    <span class="pill {$class}">
      <xsl:if test="$icon">
        <img alt="">
          <xsl:attribute name="src">
            <xsl:choose>
              <xsl:when test="$class = 'ok'">status_ok.gif</xsl:when>
              <xsl:when test="$class = 'err' or $class = 'alert'">status_err.gif</xsl:when>
              <xsl:otherwise>status_query.gif</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
        </img>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="normalize-space($status) = ''">Not checked</xsl:when>
        <xsl:otherwise><xsl:value-of select="$status"/></xsl:otherwise>
      </xsl:choose>
    </span>
  </xsl:template>

  <xsl:template name="state">
    <xsl:param name="state"/>
    <span class="state">
      <img alt="">
        <xsl:attribute name="src">
          <xsl:choose>
            <xsl:when test="$state = 'Running'">st_start.gif</xsl:when>
            <xsl:when test="$state = 'Hold'">st_hold.gif</xsl:when>
            <xsl:otherwise>st_stop.gif</xsl:otherwise>
          </xsl:choose>
        </xsl:attribute>
      </img>
      <xsl:choose>
        <xsl:when test="$state = 'Hold'">On hold</xsl:when>
        <xsl:when test="normalize-space($state) = ''">Stopped</xsl:when>
        <xsl:otherwise><xsl:value-of select="$state"/></xsl:otherwise>
      </xsl:choose>
    </span>
  </xsl:template>

  <!-- id: the check's, whose time times.js fills in. -->
  <xsl:template name="last-check">
    <xsl:param name="value"/>
    <xsl:param name="id"/>
    <xsl:choose>
      <xsl:when test="normalize-space($value) = '' or starts-with($value, $never1) or starts-with($value, $never2)">
        <span class="muted">never</span>
      </xsl:when>
      <xsl:otherwise><span data-last="{$id}"></span></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- What a check is called: its address, "NewItem" without one. -->
  <xsl:template name="check-name">
    <xsl:variable name="address" select="Property[@name = 'Address']/@value"/>
    <xsl:choose>
      <xsl:when test="normalize-space($address) != ''"><xsl:value-of select="$address"/></xsl:when>
      <xsl:otherwise>NewItem</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- How many checks at and below the groups given have each status, as
       "errors alerting ok others " (each number followed by a blank). Only
       child steps are taken, so the settings inside the checks are never
       walked, and the groups are halved to keep the recursion shallow. -->
  <xsl:template name="tally">
    <xsl:param name="groups"/>
    <xsl:variable name="n" select="count($groups)"/>
    <xsl:choose>
      <xsl:when test="$n = 0">0 0 0 0 </xsl:when>
      <xsl:when test="$n = 1">
        <xsl:variable name="st" select="$groups/Check/Status[1]"/>
        <xsl:variable name="below">
          <xsl:call-template name="tally"><xsl:with-param name="groups" select="$groups/Group"/></xsl:call-template>
        </xsl:variable>
        <xsl:call-template name="add-tallies">
          <xsl:with-param name="a" select="concat(count($st[@value = 'Error']), ' ', count($st[@value = 'Alerting']), ' ',
              count($st[@value = 'OK']), ' ', count($st[@value != 'OK' and @value != 'Error' and @value != 'Alerting']), ' ')"/>
          <xsl:with-param name="b" select="$below"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="half" select="floor($n div 2)"/>
        <xsl:variable name="left">
          <xsl:call-template name="tally"><xsl:with-param name="groups" select="$groups[position() &lt;= $half]"/></xsl:call-template>
        </xsl:variable>
        <xsl:variable name="right">
          <xsl:call-template name="tally"><xsl:with-param name="groups" select="$groups[position() &gt; $half]"/></xsl:call-template>
        </xsl:variable>
        <xsl:call-template name="add-tallies">
          <xsl:with-param name="a" select="$left"/>
          <xsl:with-param name="b" select="$right"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="add-tallies">
    <xsl:param name="a"/>
    <xsl:param name="b"/>
    <xsl:variable name="a2" select="substring-after($a, ' ')"/>
    <xsl:variable name="a3" select="substring-after($a2, ' ')"/>
    <xsl:variable name="a4" select="substring-after($a3, ' ')"/>
    <xsl:variable name="b2" select="substring-after($b, ' ')"/>
    <xsl:variable name="b3" select="substring-after($b2, ' ')"/>
    <xsl:variable name="b4" select="substring-after($b3, ' ')"/>
    <xsl:value-of select="concat(substring-before($a, ' ') + substring-before($b, ' '), ' ',
        substring-before($a2, ' ') + substring-before($b2, ' '), ' ',
        substring-before($a3, ' ') + substring-before($b3, ' '), ' ',
        substring-before($a4, ' ') + substring-before($b4, ' '), ' ')"/>
  </xsl:template>

  <!-- The worst status of a tally: err, alert, ok (every check OK) or none. -->
  <xsl:template name="worst">
    <xsl:param name="tally"/>
    <xsl:variable name="t2" select="substring-after($tally, ' ')"/>
    <xsl:variable name="t3" select="substring-after($t2, ' ')"/>
    <xsl:variable name="t4" select="substring-after($t3, ' ')"/>
    <xsl:choose>
      <xsl:when test="substring-before($tally, ' ') &gt; 0">err</xsl:when>
      <xsl:when test="substring-before($t2, ' ') &gt; 0">alert</xsl:when>
      <xsl:when test="substring-before($t3, ' ') &gt; 0 and substring-before($t4, ' ') = 0">ok</xsl:when>
      <xsl:otherwise>none</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Five tiles counting the checks of a tally. -->
  <xsl:template name="tiles">
    <xsl:param name="tally"/>
    <xsl:variable name="t2" select="substring-after($tally, ' ')"/>
    <xsl:variable name="t3" select="substring-after($t2, ' ')"/>
    <xsl:variable name="t4" select="substring-after($t3, ' ')"/>
    <xsl:variable name="e" select="substring-before($tally, ' ')"/>
    <xsl:variable name="a" select="substring-before($t2, ' ')"/>
    <xsl:variable name="o" select="substring-before($t3, ' ')"/>
    <xsl:variable name="n" select="substring-before($t4, ' ')"/>
    <section class="tiles">
      <div class="tile all"><b><xsl:value-of select="$e + $a + $o + $n"/></b><span>Checks</span></div>
      <div class="tile ok"><b><xsl:value-of select="$o"/></b><span>OK</span></div>
      <div class="tile err"><b><xsl:value-of select="$e"/></b><span>Error</span></div>
      <div class="tile alert"><b><xsl:value-of select="$a"/></b><span>Alerting</span></div>
      <div class="tile none"><b><xsl:value-of select="$n"/></b><span>Not checked</span></div>
    </section>
  </xsl:template>

  <xsl:template name="count">
    <xsl:param name="n"/>
    <xsl:param name="class"/>
    <xsl:param name="label"/>
    <xsl:if test="number($n) &gt; 0">
      <span class="count {$class}"><xsl:value-of select="$n"/><xsl:text> </xsl:text><xsl:value-of select="$label"/></span>
    </xsl:if>
  </xsl:template>

  <!-- The badges of a tally. -->
  <xsl:template name="counts">
    <xsl:param name="tally"/>
    <xsl:variable name="t2" select="substring-after($tally, ' ')"/>
    <xsl:variable name="t3" select="substring-after($t2, ' ')"/>
    <xsl:variable name="t4" select="substring-after($t3, ' ')"/>
    <span class="counts">
      <xsl:call-template name="count">
        <xsl:with-param name="n" select="substring-before($tally, ' ')"/>
        <xsl:with-param name="class" select="'err'"/>
        <xsl:with-param name="label" select="'error'"/>
      </xsl:call-template>
      <xsl:call-template name="count">
        <xsl:with-param name="n" select="substring-before($t2, ' ')"/>
        <xsl:with-param name="class" select="'alert'"/>
        <xsl:with-param name="label" select="'alerting'"/>
      </xsl:call-template>
      <xsl:call-template name="count">
        <xsl:with-param name="n" select="substring-before($t3, ' ')"/>
        <xsl:with-param name="class" select="'ok'"/>
        <xsl:with-param name="label" select="'OK'"/>
      </xsl:call-template>
      <xsl:call-template name="count">
        <xsl:with-param name="n" select="substring-before($t4, ' ')"/>
        <xsl:with-param name="class" select="'none'"/>
        <xsl:with-param name="label" select="'not checked'"/>
      </xsl:call-template>
    </span>
  </xsl:template>

  <!-- The table of the checks given. -->
  <xsl:template name="check-table">
    <xsl:param name="checks"/>
    <table class="grid checks">
      <thead>
        <tr><th>Check</th><th>Status</th><th>Type</th><th>Host</th><th>Last check</th><th>State</th></tr>
      </thead>
      <tbody>
        <xsl:apply-templates select="$checks" mode="row"/>
      </tbody>
    </table>
  </xsl:template>

  <!-- A group with everything below it. -->
  <xsl:template match="Group" mode="tree">
    <xsl:param name="tally">
      <xsl:call-template name="tally"><xsl:with-param name="groups" select="."/></xsl:call-template>
    </xsl:param>
    <xsl:variable name="class">
      <xsl:call-template name="worst"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
    </xsl:variable>
    <section class="group {$class}">
      <details open="open">
        <summary>
          <h2><a href="item{@id}.htm"><xsl:value-of select="@name"/></a></h2>
          <xsl:call-template name="counts"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
        </summary>
        <xsl:if test="Check">
          <xsl:call-template name="check-table"><xsl:with-param name="checks" select="Check"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not(Check) and not(Group)">
          <div class="empty">No checks in this group.</div>
        </xsl:if>
        <xsl:apply-templates select="Group" mode="tree"/>
      </details>
    </section>
  </xsl:template>

  <xsl:template match="Check" mode="row">
    <xsl:variable name="status" select="Status[1]/@value"/>
    <xsl:variable name="found" select="substring-before(substring-after($classes, concat('|', $status, ':')), '|')"/>
    <xsl:variable name="class" select="concat($found, substring('none', 1, 4 * not($found)))"/>
    <xsl:variable name="address" select="string(Property[@name = 'Address']/@value)"/>
    <!-- The address, or "NewItem" when it is blank (as check-name). -->
    <xsl:variable name="named" select="normalize-space($address) != ''"/>
    <xsl:variable name="name" select="concat(substring($address, 1, string-length($address) * $named), substring('NewItem', 1, 7 * not($named)))"/>
    <xsl:variable name="description" select="Property[@name = 'Description']/@value"/>
    <tr class="{$class}">
      <td class="name" data-label="Check">
        <a href="item{@id}.htm">
          <xsl:choose>
            <xsl:when test="normalize-space($description) != '' and $description != '__text__'">
              <xsl:value-of select="$description"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$name"/></xsl:otherwise>
          </xsl:choose>
        </a>
        <xsl:if test="$class = 'err' or $class = 'alert'">
          <xsl:variable name="error" select="Property[@name = 'Last Error']/@value"/>
          <xsl:if test="normalize-space($error) != ''">
            <div class="error-text"><xsl:value-of select="$error"/></div>
          </xsl:if>
        </xsl:if>
      </td>
      <td data-label="Status">
        <xsl:call-template name="status-pill"><xsl:with-param name="status" select="$status"/></xsl:call-template>
      </td>
      <td data-label="Type"><xsl:value-of select="Property[@name = 'Type Name']/@value"/></td>
      <td data-label="Host"><xsl:value-of select="$name"/></td>
      <td data-label="Last check" class="nowrap">
        <xsl:call-template name="last-check">
          <xsl:with-param name="value" select="LastCheckTime[1]/@value"/>
          <xsl:with-param name="id" select="@id"/>
        </xsl:call-template>
      </td>
      <td data-label="State">
        <xsl:call-template name="state"><xsl:with-param name="state" select="State[1]/@value"/></xsl:call-template>
      </td>
    </tr>
  </xsl:template>

  <!-- The lists of checks (the index, the group pages) hold only what
       changes with the checks' settings. What changes with a status (a
       row's colour, its pill and error line, the counts, the tiles and the
       groups' colours) is in times.js with the times, and the script fills
       it in where these marks are: a check changing state makes its own
       page again and times.js, not every list that holds it. Without script
       the lists show no status, and say so (noscript); each check's page
       shows its own. The templates above (tiles, counts, the row and the
       tree) still show the statuses, for sheets of the user's own. -->
  <xsl:template name="noscript">
    <noscript><p class="noscript">The statuses on this page need JavaScript; each check's own page shows its status.</p></noscript>
  </xsl:template>

  <!-- id: the group whose counts times.js fills in. -->
  <xsl:template name="tile-marks">
    <xsl:param name="id"/>
    <section class="tiles" data-tiles="{$id}"></section>
  </xsl:template>

  <xsl:template name="count-marks">
    <xsl:param name="id"/>
    <span class="counts" data-counts="{$id}"></span>
  </xsl:template>

  <xsl:template name="listed-table">
    <xsl:param name="checks"/>
    <table class="grid checks">
      <thead>
        <tr><th>Check</th><th>Status</th><th>Type</th><th>Host</th><th>Last check</th><th>State</th></tr>
      </thead>
      <tbody>
        <xsl:apply-templates select="$checks" mode="listed"/>
      </tbody>
    </table>
  </xsl:template>

  <!-- A group with everything below it, its colour and counts left to times.js. -->
  <xsl:template match="Group" mode="listed">
    <section class="group" data-worst="{@id}">
      <details open="open">
        <summary>
          <h2><a href="item{@id}.htm"><xsl:value-of select="@name"/></a></h2>
          <xsl:call-template name="count-marks"><xsl:with-param name="id" select="@id"/></xsl:call-template>
        </summary>
        <xsl:if test="Check">
          <xsl:call-template name="listed-table"><xsl:with-param name="checks" select="Check"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not(Check) and not(Group)">
          <div class="empty">No checks in this group.</div>
        </xsl:if>
        <xsl:apply-templates select="Group" mode="listed"/>
      </details>
    </section>
  </xsl:template>

  <!-- A check's row without its status: times.js gives the row its class,
       the pill and, for a check in error, the error under its name. The
       state stays: it changes only when someone starts, stops or holds the
       check (a schedule's pause still reads "Running"). -->
  <xsl:template match="Check" mode="listed">
    <xsl:variable name="address" select="string(Property[@name = 'Address']/@value)"/>
    <xsl:variable name="named" select="normalize-space($address) != ''"/>
    <xsl:variable name="name" select="concat(substring($address, 1, string-length($address) * $named), substring('NewItem', 1, 7 * not($named)))"/>
    <xsl:variable name="description" select="Property[@name = 'Description']/@value"/>
    <tr data-check="{@id}">
      <td class="name" data-label="Check">
        <a href="item{@id}.htm">
          <xsl:choose>
            <xsl:when test="normalize-space($description) != '' and $description != '__text__'">
              <xsl:value-of select="$description"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$name"/></xsl:otherwise>
          </xsl:choose>
        </a>
      </td>
      <td data-label="Status"></td>
      <td data-label="Type"><xsl:value-of select="Property[@name = 'Type Name']/@value"/></td>
      <td data-label="Host"><xsl:value-of select="$name"/></td>
      <td data-label="Last check" class="nowrap">
        <xsl:call-template name="last-check">
          <xsl:with-param name="value" select="LastCheckTime[1]/@value"/>
          <xsl:with-param name="id" select="@id"/>
        </xsl:call-template>
      </td>
      <td data-label="State">
        <xsl:call-template name="state"><xsl:with-param name="state" select="State[1]/@value"/></xsl:call-template>
      </td>
    </tr>
  </xsl:template>

  <!-- A number of seconds for people: "2 h 5 min", "45 s". -->
  <xsl:template name="seconds">
    <xsl:param name="s"/>
    <xsl:variable name="n" select="number($s)"/>
    <xsl:choose>
      <xsl:when test="string($n) = 'NaN'"><xsl:value-of select="$s"/></xsl:when>
      <xsl:when test="$n &lt; 60"><xsl:value-of select="$n"/> s</xsl:when>
      <xsl:when test="$n &lt; 3600">
        <xsl:value-of select="floor($n div 60)"/> min<xsl:if test="$n mod 60 != 0"><xsl:text> </xsl:text><xsl:value-of select="$n mod 60"/> s</xsl:if>
      </xsl:when>
      <xsl:when test="$n &lt; 86400">
        <xsl:value-of select="floor($n div 3600)"/> h<xsl:if test="floor($n mod 3600 div 60) != 0"><xsl:text> </xsl:text><xsl:value-of select="floor($n mod 3600 div 60)"/> min</xsl:if>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="floor($n div 86400)"/> d<xsl:if test="floor($n mod 86400 div 3600) != 0"><xsl:text> </xsl:text><xsl:value-of select="floor($n mod 86400 div 3600)"/> h</xsl:if>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A statistics span as written ("hours:01 min:05 (12.5%)") without its share. -->
  <xsl:template name="span-text">
    <xsl:param name="value"/>
    <xsl:choose>
      <xsl:when test="contains($value, ' (')"><xsl:value-of select="substring-before($value, ' (')"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$value"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The share of a span, a number: "12.5" of "... (12.5%)"; 0 without one. -->
  <xsl:template name="span-share">
    <xsl:param name="value"/>
    <xsl:variable name="share" select="number(substring-before(substring-after($value, '('), '%'))"/>
    <xsl:choose>
      <xsl:when test="string($share) = 'NaN'">0</xsl:when>
      <xsl:otherwise><xsl:value-of select="$share"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The availability bar and its legend for the Property elements Ok, Error and Stopped of the context. -->
  <xsl:template name="availability">
    <xsl:param name="legend" select="true()"/>
    <!-- The shares as span-share gives them: the number, 0 when there is none. -->
    <xsl:variable name="okN" select="number(substring-before(substring-after(Property[@name = 'Ok']/@value, '('), '%'))"/>
    <xsl:variable name="errN" select="number(substring-before(substring-after(Property[@name = 'Error']/@value, '('), '%'))"/>
    <xsl:variable name="noneN" select="number(substring-before(substring-after(Property[@name = 'Stopped']/@value, '('), '%'))"/>
    <xsl:variable name="ok" select="concat(substring($okN, 1, 64 * ($okN = $okN)), substring('0', 1, not($okN = $okN)))"/>
    <xsl:variable name="err" select="concat(substring($errN, 1, 64 * ($errN = $errN)), substring('0', 1, not($errN = $errN)))"/>
    <xsl:variable name="none" select="concat(substring($noneN, 1, 64 * ($noneN = $noneN)), substring('0', 1, not($noneN = $noneN)))"/>
    <div class="bar" title="OK {$ok}%, error {$err}%, not checked {$none}%">
      <span class="ok" style="width: {$ok}%"></span>
      <span class="err" style="width: {$err}%"></span>
      <span class="none" style="width: {$none}%"></span>
    </div>
    <xsl:if test="$legend">
      <div class="legend">
        <span><i class="ok"></i>OK <xsl:value-of select="$ok"/>% &#183; <xsl:call-template name="span-text"><xsl:with-param name="value" select="Property[@name = 'Ok']/@value"/></xsl:call-template></span>
        <span><i class="err"></i>Error <xsl:value-of select="$err"/>% &#183; <xsl:call-template name="span-text"><xsl:with-param name="value" select="Property[@name = 'Error']/@value"/></xsl:call-template></span>
        <span><i class="none"></i>Not checked <xsl:value-of select="$none"/>% &#183; <xsl:call-template name="span-text"><xsl:with-param name="value" select="Property[@name = 'Stopped']/@value"/></xsl:call-template></span>
      </div>
    </xsl:if>
  </xsl:template>

</xsl:stylesheet>
