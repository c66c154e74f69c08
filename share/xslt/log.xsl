<?xml version="1.0" encoding="UTF-8"?>
<!-- log.htm: the most recent events of the monitor, newest first. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Logs">
    <xsl:call-template name="doctype"/>
    <html lang="en">
      <xsl:call-template name="head"><xsl:with-param name="title" select="'Corvane &#8211; Recent events'"/></xsl:call-template>
      <body>
        <xsl:call-template name="banner">
          <xsl:with-param name="current" select="'log'"/>
          <xsl:with-param name="live" select="true()"/>
          <xsl:with-param name="logs" select="Log"/>
        </xsl:call-template>
        <main>
          <div class="card flush">
            <h3>Recent events</h3>
            <xsl:choose>
              <xsl:when test="Log">
                <table class="grid">
                  <thead><tr><th>Time</th><th>Severity</th><th>Source</th><th>Message</th></tr></thead>
                  <tbody>
                    <xsl:for-each select="Log">
                      <xsl:sort select="position()" data-type="number" order="descending"/>
                      <tr>
                        <td class="nowrap" data-label="Time"><xsl:value-of select="@Time"/></td>
                        <td data-label="Severity"><span class="sev {@Severity}"><xsl:value-of select="@Severity"/></span></td>
                        <td data-label="Source">
                          <xsl:choose>
                            <xsl:when test="@Id != '0' and @Id != '4294967295' and @Type = 'C'">
                              <a href="item{@Id}.htm"><xsl:value-of select="@Category"/></a>
                            </xsl:when>
                            <xsl:otherwise><xsl:value-of select="@Category"/></xsl:otherwise>
                          </xsl:choose>
                        </td>
                        <td data-label="Message">
                          <xsl:value-of select="@Message"/>
                          <xsl:if test="@Code != '0'"><span class="muted small"> (code <xsl:value-of select="@Code"/>)</span></xsl:if>
                        </td>
                      </tr>
                    </xsl:for-each>
                  </tbody>
                </table>
              </xsl:when>
              <xsl:otherwise><p class="muted" style="padding: 0 18px">Nothing has been logged yet.</p></xsl:otherwise>
            </xsl:choose>
          </div>
        </main>
        <xsl:call-template name="footer"><xsl:with-param name="live" select="true()"/></xsl:call-template>
      </body>
    </html>
  </xsl:template>

</xsl:stylesheet>
