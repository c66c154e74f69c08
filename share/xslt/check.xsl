<?xml version="1.0" encoding="UTF-8"?>
<!-- item<id>.htm of a check: its status, settings, statistics, dependencies,
     alerts and recent events. Passwords never reach the page. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <!-- The check's own settings by name (alerts have settings of the same names). -->
  <xsl:key name="p" match="/Check/Property" use="@name"/>

  <!-- Shown elsewhere on the page, or of no use to a reader. -->
  <xsl:variable name="shown" select="'|Type ID|Type Name|Status|State|Persistent Status|Statistics Saved|Log Enabled|Address|Description|Last Error|Interval|Interval On Error|Interval On Error As Ok|Interval Between Attempts|Retry Count|Timeout|Scheduler Periods|Scheduled Check State|Thread Priority|Thread Secured|Thread User Domain|Thread User Name|Thread Security Type|StatStartTime|LastFailTime|LastBackupTime|MaxFailTime|MinFailTime|CommonFailTime|CommonBackupTime|FailCount|BackupCount|'"/>

  <xsl:template match="/Check">
    <xsl:variable name="address" select="string(Property[@name = 'Address']/@value)"/>
    <!-- The address, or "NewItem" when it is blank (as check-name). -->
    <xsl:variable name="named" select="normalize-space($address) != ''"/>
    <xsl:variable name="name" select="concat(substring($address, 1, string-length($address) * $named), substring('NewItem', 1, 7 * not($named)))"/>
    <xsl:variable name="status" select="string(Status/@value)"/>
    <xsl:variable name="found" select="substring-before(substring-after($classes, concat('|', $status, ':')), '|')"/>
    <xsl:variable name="class" select="concat($found, substring('none', 1, 4 * not($found)))"/>
    <xsl:call-template name="doctype"/>
    <html lang="en">
      <xsl:call-template name="head">
        <xsl:with-param name="title" select="concat('Corvane &#8211; ', $name)"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="banner">
          <xsl:with-param name="current" select="'check'"/>
          <xsl:with-param name="live" select="true()"/>
        </xsl:call-template>
        <main>
          <div class="crumbs">
            <a href="index.htm">Overview</a>
            <xsl:if test="Parent">
              <span class="sep">&#8250;</span><a href="item{Parent/@id}.htm"><xsl:value-of select="Parent/@name"/></a>
            </xsl:if>
            <span class="sep">&#8250;</span><xsl:value-of select="$name"/>
          </div>
          <div class="cards">
            <xsl:call-template name="hero">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="status" select="$status"/>
              <xsl:with-param name="class" select="$class"/>
            </xsl:call-template>
            <xsl:call-template name="settings"/>
            <xsl:call-template name="statistics"/>
            <xsl:call-template name="details"/>
            <xsl:call-template name="dependencies"/>
            <xsl:call-template name="alerts"/>
            <xsl:call-template name="events"/>
          </div>
        </main>
        <xsl:call-template name="footer"><xsl:with-param name="live" select="true()"/></xsl:call-template>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="hero">
    <xsl:param name="name"/>
    <xsl:param name="status"/>
    <xsl:param name="class"/>
    <xsl:variable name="description" select="key('p', 'Description')/@value"/>
    <xsl:variable name="error" select="key('p', 'Last Error')/@value"/>
    <xsl:variable name="described" select="normalize-space($description) != '' and $description != '__text__'"/>
    <section class="card wide hero {$class}">
      <div class="head">
        <div>
          <h1>
            <xsl:choose>
              <xsl:when test="$described"><xsl:value-of select="$description"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="$name"/></xsl:otherwise>
            </xsl:choose>
          </h1>
          <div class="what">
            <xsl:value-of select="key('p', 'Type Name')/@value"/>
            <xsl:text> check</xsl:text>
            <xsl:if test="$described">
              <xsl:text> of </xsl:text><xsl:value-of select="$name"/>
            </xsl:if>
          </div>
        </div>
        <xsl:call-template name="status-pill"><xsl:with-param name="status" select="$status"/></xsl:call-template>
      </div>
      <xsl:if test="($class = 'err' or $class = 'alert') and normalize-space($error) != ''">
        <div class="problem"><b>Last error: </b><xsl:value-of select="$error"/></div>
      </xsl:if>
      <dl class="facts">
        <dt>State</dt>
        <dd><xsl:call-template name="state"><xsl:with-param name="state" select="State/@value"/></xsl:call-template></dd>
        <dt>Last check</dt>
        <dd>
          <xsl:call-template name="last-check">
            <xsl:with-param name="value" select="LastCheckTime/@value"/>
            <xsl:with-param name="id" select="@id"/>
          </xsl:call-template>
        </dd>
        <dt>Last result</dt>
        <dd>
          <xsl:choose>
            <xsl:when test="PersistentStatus/@value = 'OK' or PersistentStatus/@value = 'Error'">
              <xsl:call-template name="status-pill"><xsl:with-param name="status" select="PersistentStatus/@value"/></xsl:call-template>
            </xsl:when>
            <xsl:otherwise><span class="muted">none yet</span></xsl:otherwise>
          </xsl:choose>
        </dd>
        <dt>Check id</dt>
        <dd><xsl:value-of select="@id"/></dd>
      </dl>
    </section>
  </xsl:template>

  <xsl:template name="settings">
    <xsl:variable name="interval" select="key('p', 'Interval')/@value"/>
    <xsl:variable name="retries" select="key('p', 'Retry Count')/@value"/>
    <xsl:variable name="schedule" select="key('p', 'Scheduler Periods')"/>
    <section class="card">
      <h3>Settings</h3>
      <dl class="facts">
        <dt>Type</dt><dd><xsl:value-of select="key('p', 'Type Name')/@value"/></dd>
        <dt>Host</dt><dd><xsl:call-template name="check-name"/></dd>
        <xsl:if test="$interval">
          <dt>Checked every</dt>
          <dd><xsl:call-template name="seconds"><xsl:with-param name="s" select="$interval"/></xsl:call-template></dd>
          <dt>After an error</dt>
          <dd>
            <xsl:choose>
              <xsl:when test="key('p', 'Interval On Error As Ok')/@value = '1'">the same</xsl:when>
              <xsl:otherwise>
                <xsl:text>every </xsl:text>
                <xsl:call-template name="seconds"><xsl:with-param name="s" select="key('p', 'Interval On Error')/@value"/></xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </dd>
        </xsl:if>
        <xsl:if test="key('p', 'Timeout')">
          <dt>Time-out</dt>
          <dd><xsl:call-template name="seconds"><xsl:with-param name="s" select="key('p', 'Timeout')/@value"/></xsl:call-template></dd>
        </xsl:if>
        <xsl:if test="$retries">
          <dt>Attempts</dt>
          <dd>
            <xsl:value-of select="$retries"/>
            <xsl:if test="number(key('p', 'Interval Between Attempts')/@value) &gt; 0">
              <xsl:text>, </xsl:text>
              <xsl:call-template name="seconds"><xsl:with-param name="s" select="key('p', 'Interval Between Attempts')/@value"/></xsl:call-template>
              <xsl:text> apart</xsl:text>
            </xsl:if>
          </dd>
        </xsl:if>
        <dt>Schedule</dt>
        <dd>
          <xsl:choose>
            <xsl:when test="normalize-space($schedule/@value) = ''">always</xsl:when>
            <xsl:when test="$schedule/@value = '__text__'"><xsl:value-of select="$schedule"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$schedule/@value"/></xsl:otherwise>
          </xsl:choose>
        </dd>
        <xsl:if test="key('p', 'Thread Secured')/@value = '1'">
          <dt>Runs as</dt>
          <dd>
            <xsl:if test="normalize-space(key('p', 'Thread User Domain')/@value) != ''">
              <xsl:value-of select="key('p', 'Thread User Domain')/@value"/><xsl:text>\</xsl:text>
            </xsl:if>
            <xsl:value-of select="key('p', 'Thread User Name')/@value"/>
          </dd>
        </xsl:if>
      </dl>
    </section>
  </xsl:template>

  <xsl:template name="statistics">
    <section class="card">
      <h3>Statistics</h3>
      <xsl:for-each select="Statistics">
        <!-- The history (how far back it reaches, the availability bar and
             its legend) grows with every second: times.js fills it in. -->
        <div data-stats="{../@id}"></div>
      </xsl:for-each>
      <dl class="facts">
        <dt>Failures</dt><dd><xsl:value-of select="key('p', 'FailCount')/@value"/></dd>
        <dt>Restorations</dt><dd><xsl:value-of select="key('p', 'BackupCount')/@value"/></dd>
        <dt>Last failure</dt><dd><xsl:call-template name="time"><xsl:with-param name="value" select="key('p', 'LastFailTime')/@value"/></xsl:call-template></dd>
        <dt>Last restoration</dt><dd><xsl:call-template name="time"><xsl:with-param name="value" select="key('p', 'LastBackupTime')/@value"/></xsl:call-template></dd>
        <xsl:if test="number(key('p', 'MaxFailTime')/@value) &gt; 0">
          <dt title="From the last restoration, or the start of counting, to a failure">Time to a failure</dt>
          <dd>
            <xsl:call-template name="seconds"><xsl:with-param name="s" select="key('p', 'MinFailTime')/@value"/></xsl:call-template>
            <xsl:text> to </xsl:text>
            <xsl:call-template name="seconds"><xsl:with-param name="s" select="key('p', 'MaxFailTime')/@value"/></xsl:call-template>
          </dd>
        </xsl:if>
        <dt>Counting since</dt><dd><xsl:call-template name="time"><xsl:with-param name="value" select="key('p', 'StatStartTime')/@value"/></xsl:call-template></dd>
      </dl>
    </section>
  </xsl:template>

  <xsl:template name="time">
    <xsl:param name="value"/>
    <xsl:choose>
      <xsl:when test="normalize-space($value) = ''"><span class="muted">never</span></xsl:when>
      <xsl:otherwise><xsl:value-of select="$value"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The settings of the check's own type; never a password. -->
  <xsl:template name="details">
    <xsl:variable name="rows" select="Property[@value != '' and not(starts-with(@name, '_'))
        and not(contains($shown, concat('|', @name, '|')))
        and not(contains(translate(@name, $upper, $lower), 'pass'))]"/>
    <xsl:if test="$rows">
      <section class="card wide flush">
        <h3>Check settings</h3>
        <table class="grid">
          <thead><tr><th>Setting</th><th>Value</th></tr></thead>
          <tbody>
            <xsl:for-each select="$rows">
              <tr>
                <td class="lead" data-label="Setting"><b><xsl:value-of select="@name"/></b></td>
                <td data-label="Value">
                  <xsl:choose>
                    <xsl:when test="@value = '__text__'"><pre class="text"><xsl:value-of select="."/></pre></xsl:when>
                    <xsl:when test="@type = '6' and @value = '1'">Yes</xsl:when>
                    <xsl:when test="@type = '6'">No</xsl:when>
                    <xsl:otherwise><xsl:value-of select="@value"/></xsl:otherwise>
                  </xsl:choose>
                </td>
              </tr>
            </xsl:for-each>
          </tbody>
        </table>
      </section>
    </xsl:if>
  </xsl:template>

  <xsl:template name="dependencies">
    <xsl:if test="DependencyOK/ID or DependencyFailed/ID">
      <section class="card">
        <h3>Runs only when</h3>
        <dl class="facts">
          <xsl:for-each select="DependencyOK/ID">
            <dt><a href="item{@value}.htm">Check <xsl:value-of select="@value"/></a></dt><dd>is OK</dd>
          </xsl:for-each>
          <xsl:for-each select="DependencyFailed/ID">
            <dt><a href="item{@value}.htm">Check <xsl:value-of select="@value"/></a></dt><dd>has failed</dd>
          </xsl:for-each>
        </dl>
      </section>
    </xsl:if>
  </xsl:template>

  <xsl:template name="alerts">
    <xsl:if test="Alerts/Alert">
      <section class="card flush">
        <h3>Alerts</h3>
        <table class="grid">
          <thead><tr><th>Alert</th><th>Runs on</th></tr></thead>
          <tbody>
            <xsl:for-each select="Alerts/Alert">
              <tr>
                <td class="name" data-label="Alert">
                  <xsl:value-of select="Property[@name = 'Type Name']/@value"/>
                  <xsl:if test="Property[@name = 'Blocked']/@value = '1'"> <span class="muted"> (blocked)</span></xsl:if>
                  <xsl:if test="normalize-space(Property[@name = 'Description']/@value) != ''">
                    <div class="desc"><xsl:value-of select="Property[@name = 'Description']/@value"/></div>
                  </xsl:if>
                </td>
                <td data-label="Runs on">
                  <xsl:choose>
                    <xsl:when test="Property[@name = 'ActivateOnFail']/@value = '1' and Property[@name = 'ActivateOnEveryFail']/@value = '1'">every failure</xsl:when>
                    <xsl:when test="Property[@name = 'ActivateOnFail']/@value = '1'">first failure</xsl:when>
                  </xsl:choose>
                  <xsl:if test="Property[@name = 'ActivateOnFail']/@value = '1' and Property[@name = 'ActivateOnBackup']/@value = '1'">, </xsl:if>
                  <xsl:if test="Property[@name = 'ActivateOnBackup']/@value = '1'">restoration</xsl:if>
                  <xsl:if test="not(Property[@name = 'ActivateOnFail']/@value = '1') and not(Property[@name = 'ActivateOnBackup']/@value = '1')">
                    <span class="muted">never</span>
                  </xsl:if>
                </td>
              </tr>
            </xsl:for-each>
          </tbody>
        </table>
      </section>
    </xsl:if>
  </xsl:template>

  <xsl:template name="events">
    <section class="card wide flush">
      <h3>Recent events</h3>
      <xsl:choose>
        <xsl:when test="Logs/Log">
          <table class="grid">
            <thead><tr><th>Time</th><th>Severity</th><th>Message</th></tr></thead>
            <tbody>
              <xsl:for-each select="Logs/Log">
                <xsl:sort select="position()" data-type="number" order="descending"/>
                <tr>
                  <td class="nowrap" data-label="Time"><xsl:value-of select="@Time"/></td>
                  <td data-label="Severity"><span class="sev {@Severity}"><xsl:value-of select="@Severity"/></span></td>
                  <td data-label="Message"><xsl:value-of select="@Message"/></td>
                </tr>
              </xsl:for-each>
            </tbody>
          </table>
        </xsl:when>
        <xsl:otherwise><p class="muted" style="padding: 0 18px">No recent events for this check.</p></xsl:otherwise>
      </xsl:choose>
    </section>
  </xsl:template>

</xsl:stylesheet>
