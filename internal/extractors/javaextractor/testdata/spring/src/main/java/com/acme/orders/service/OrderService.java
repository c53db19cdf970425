package com.acme.orders.service;

import com.acme.orders.domain.Order;
import com.acme.orders.domain.OrderLine;
import com.acme.orders.domain.OrderStatus;
import com.acme.orders.repo.LineRepository;
import com.acme.orders.repo.OrderRepository;
import java.math.BigDecimal;
import java.util.List;
import org.springframework.stereotype.Service;

@Service
public class OrderService {

    private final OrderRepository orders;
    private final LineRepository lines;

    public OrderService(OrderRepository orders, LineRepository lines) {
        this.orders = orders;
        this.lines = lines;
    }

    public Order get(long id) {
        return orders.findById(id).orElseThrow();
    }

    public Order create(String customer, BigDecimal total) {
        return orders.save(new Order(customer, total));
    }

    public List<Order> byStatus(OrderStatus status) {
        return orders.findByStatus(status);
    }

    public List<Order> all() {
        return orders.findAll();
    }

    public BigDecimal totalOf(List<Long> orderIds) {
        BigDecimal total = BigDecimal.ZERO;
        for (Long id : orderIds) {
            total = total.add(sum(lines.findByOrder(id)));
        }
        return total;
    }

    private BigDecimal sum(List<OrderLine> orderLines) {
        BigDecimal total = BigDecimal.ZERO;
        for (OrderLine line : orderLines) {
            total = total.add(line.getAmount());
        }
        return total;
    }
}
