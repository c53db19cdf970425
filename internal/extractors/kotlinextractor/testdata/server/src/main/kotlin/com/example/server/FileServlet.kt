package com.example.server

import jakarta.servlet.http.HttpServlet
import jakarta.servlet.http.HttpServletRequest
import jakarta.servlet.http.HttpServletResponse
import java.io.File

class FileServlet : HttpServlet() {
    private val root = File("files")

    override fun doGet(req: HttpServletRequest, resp: HttpServletResponse) {
        val file = File(root, req.pathInfo ?: "index.html")
        if (!file.isFile) {
            resp.sendError(404)
            return
        }
        file.inputStream().use { it.copyTo(resp.outputStream) }
    }
}
