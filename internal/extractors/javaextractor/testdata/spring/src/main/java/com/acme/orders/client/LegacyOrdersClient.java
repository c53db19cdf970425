package com.acme.orders.client;

import com.acme.orders.domain.Order;
import org.springframework.cloud.openfeign.FeignClient;
import org.springframework.web.bind.annotation.DeleteMapping;
import org.springframework.web.bind.annotation.GetMapping;
import org.springframework.web.bind.annotation.PathVariable;
import org.springframework.web.bind.annotation.PostMapping;
import org.springframework.web.bind.annotation.RequestBody;
import org.springframework.web.bind.annotation.RequestMapping;

// The old orders-service still owns orders created before the migration.
@FeignClient(name = "orders-service")
@RequestMapping("/orders")
public interface LegacyOrdersClient {

    @GetMapping("/{id}")
    Order get(@PathVariable("id") long id);

    @PostMapping
    Order create(@RequestBody Order order);

    @DeleteMapping("/{id}")
    void cancel(@PathVariable("id") long id);
}
