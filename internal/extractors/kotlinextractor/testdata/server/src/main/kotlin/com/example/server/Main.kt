package com.example.server

import org.eclipse.jetty.server.Server
import org.eclipse.jetty.servlet.DefaultServlet
import org.eclipse.jetty.servlet.ServletContextHandler
import org.eclipse.jetty.servlet.ServletHandler

fun main() {
    val server = Server(8080)

    val context = ServletContextHandler()
    context.addServlet("/api/*", HealthServlet::class.java)
    // Everything else falls through to static content.
    context.addServlet("/", DefaultServlet::class.java)

    val handler = ServletHandler()
    handler.addServletWithMapping("/files/**", FileServlet::class.java)
    context.servletHandler = handler

    server.handler = context
    server.start()
    server.join()
}
