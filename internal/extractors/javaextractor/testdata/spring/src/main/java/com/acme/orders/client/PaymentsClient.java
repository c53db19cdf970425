package com.acme.orders.client;

import java.math.BigDecimal;
import java.time.Instant;
import org.springframework.cloud.openfeign.FeignClient;
import org.springframework.web.bind.annotation.GetMapping;
import org.springframework.web.bind.annotation.PathVariable;
import org.springframework.web.bind.annotation.PostMapping;
import org.springframework.web.bind.annotation.RequestBody;

// TODO: move the credentials out of the URL into a RequestInterceptor.
@FeignClient(url = "https://user:secret@payments:8443/api")
public interface PaymentsClient {

    @PostMapping("/charges")
    ChargeResult charge(@RequestBody ChargeRequest request);

    @GetMapping("/charges/{id}")
    ChargeResult status(@PathVariable("id") String id);

    record ChargeRequest(Long orderId, BigDecimal amount, String currency, Instant at) {
    }

    record ChargeResult(String id, String state) {
    }
}
