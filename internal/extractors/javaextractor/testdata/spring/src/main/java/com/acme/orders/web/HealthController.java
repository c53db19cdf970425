package com.acme.orders.web;

import org.springframework.stereotype.Controller;
import org.springframework.web.bind.annotation.GetMapping;
import org.springframework.web.bind.annotation.ResponseBody;

// Plain @Controller without a base path: the load balancer probes /healthz at the root.
@Controller
public class HealthController {

    @GetMapping("/healthz")
    @ResponseBody
    public String health() {
        return "ok";
    }
}
