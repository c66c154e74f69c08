<?xml version="1.0" encoding="UTF-8"?>
<!-- report_item<id>.htm: one check's status changes over the period. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Reports">
    <xsl:variable name="check" select="Detailed/Check"/>
    <xsl:call-template name="doctype"/>
    <html lang="en">
      <xsl:call-template name="head">
        <xsl:with-param name="title">Corvane &#8211; <xsl:value-of select="$check/Property[@name = 'Address']/@value"/></xsl:with-param>
      </xsl:call-template>
      <body>
        <xsl:call-template name="banner">
          <xsl:with-param name="current" select="'report'"/>
          <xsl:with-param name="stamp" select="TimeStamp"/>
          <xsl:with-param name="subtitle" select="'Availability report'"/>
        </xsl:call-template>
        <main>
          <div class="crumbs">
            <a href="report.htm">Report</a><span class="sep">&#8250;</span><xsl:value-of select="$check/Property[@name = 'Path']/@value"/>
          </div>
          <xsl:for-each select="$check">
            <section class="card">
              <h1><xsl:value-of select="Property[@name = 'Typename']/@value"/></h1>
              <div class="period"><xsl:value-of select="@Period"/></div>
              <dl class="facts" style="margin-top: 12px">
                <dt>Path</dt><dd><xsl:value-of select="Property[@name = 'Path']/@value"/></dd>
                <dt>Host</dt><dd><xsl:value-of select="Property[@name = 'Address']/@value"/></dd>
                <xsl:if test="normalize-space(Property[@name = 'Description']/@value) != ''">
                  <dt>Description</dt><dd><xsl:value-of select="Property[@name = 'Description']/@value"/></dd>
                </xsl:if>
                <xsl:if test="Parent">
                  <dt>Group</dt><dd><xsl:value-of select="Parent/@name"/></dd>
                </xsl:if>
              </dl>
            </section>
            <section class="card flush" style="margin-top: 14px">
              <h3>Status changes</h3>
              <xsl:choose>
                <xsl:when test="Events/Event">
                  <table class="grid">
                    <thead><tr><th>Status</th><th>From</th><th>To</th><th>Duration</th></tr></thead>
                    <tbody>
                      <xsl:for-each select="Events/Event">
                        <xsl:variable name="status" select="Property[@name = 'Status']/@value"/>
                        <tr>
                          <xsl:if test="$status = 'Error'"><xsl:attribute name="class">err</xsl:attribute></xsl:if>
                          <td data-label="Status">
                            <xsl:call-template name="status-pill">
                              <xsl:with-param name="icon" select="false()"/>
                              <xsl:with-param name="status">
                                <xsl:choose>
                                  <xsl:when test="$status = 'Ok'">OK</xsl:when>
                                  <xsl:when test="$status = 'Error'">Error</xsl:when>
                                  <xsl:otherwise>Not checked</xsl:otherwise>
                                </xsl:choose>
                              </xsl:with-param>
                            </xsl:call-template>
                          </td>
                          <td class="nowrap" data-label="From"><xsl:value-of select="Property[@name = 'From']/@value"/></td>
                          <td class="nowrap" data-label="To"><xsl:value-of select="Property[@name = 'To']/@value"/></td>
                          <td class="nowrap" data-label="Duration"><xsl:value-of select="Property[@name = 'Duration']/@value"/></td>
                        </tr>
                      </xsl:for-each>
                    </tbody>
                  </table>
                </xsl:when>
                <xsl:otherwise><p class="muted" style="padding: 0 18px">No status changes in the period.</p></xsl:otherwise>
              </xsl:choose>
            </section>
          </xsl:for-each>
        </main>
        <xsl:call-template name="footer"/>
      </body>
    </html>
  </xsl:template>

</xsl:stylesheet>
