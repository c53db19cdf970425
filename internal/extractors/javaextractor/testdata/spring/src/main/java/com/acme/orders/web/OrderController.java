package com.acme.orders.web;

import com.acme.orders.domain.Order;
import com.acme.orders.domain.OrderStatus;
import com.acme.orders.service.BillingService;
import com.acme.orders.service.OrderService;
import java.math.BigDecimal;
import java.util.List;
import org.springframework.http.HttpStatus;
import org.springframework.http.ResponseEntity;
import org.springframework.web.bind.annotation.GetMapping;
import org.springframework.web.bind.annotation.PathVariable;
import org.springframework.web.bind.annotation.PostMapping;
import org.springframework.web.bind.annotation.PutMapping;
import org.springframework.web.bind.annotation.RequestBody;
import org.springframework.web.bind.annotation.RequestMapping;
import org.springframework.web.bind.annotation.RequestMethod;
import org.springframework.web.bind.annotation.RequestParam;
import org.springframework.web.bind.annotation.RestController;

@RestController
@RequestMapping("/api")
public class OrderController {

    private final OrderService orders;
    private final BillingService billing;

    public OrderController(OrderService orders, BillingService billing) {
        this.orders = orders;
        this.billing = billing;
    }

    @GetMapping("/orders/{id}")
    public Order get(@PathVariable long id) {
        return orders.get(id);
    }

    @PostMapping(path = "orders")
    public ResponseEntity<Order> create(@RequestBody NewOrder body) {
        Order order = orders.create(body.customer(), body.total());
        return ResponseEntity.status(HttpStatus.CREATED).body(order);
    }

    @RequestMapping(value = "/orders/search", method = {RequestMethod.GET, RequestMethod.POST})
    public List<Order> search(@RequestParam(required = false) OrderStatus status) {
        return status == null ? orders.all() : orders.byStatus(status);
    }

    @PutMapping("/orders/charges")
    public int charge(@RequestBody List<Long> orderIds) {
        return billing.chargeAll(orderIds);
    }

    record NewOrder(String customer, BigDecimal total) {
    }
}
