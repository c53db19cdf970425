package com.acme.orders.service;

import com.acme.orders.domain.Order;
import com.acme.orders.repo.OrderRepository;
import java.util.List;
import java.util.Map;
import org.slf4j.Logger;
import org.slf4j.LoggerFactory;
import org.springframework.beans.factory.annotation.Autowired;
import org.springframework.jdbc.core.JdbcTemplate;
import org.springframework.stereotype.Service;

@Service
public class LedgerService {

    public static final String TABLE = "ledger";

    private static final Logger log = LoggerFactory.getLogger(LedgerService.class);

    @Autowired
    private JdbcTemplate jdbcTemplate;

    @Autowired
    private OrderRepository orders;

    public void record(List<Order> batch) {
        for (Order order : batch) {
            jdbcTemplate.update("insert into " + TABLE + " (order_id, amount) values (?, ?)",
                    order.getId(), order.getTotal());
        }
    }

    public List<Map<String, Object>> entriesFor(long orderId) {
        return jdbcTemplate.queryForList("select * from " + TABLE + " where order_id = ?", orderId);
    }

    public int backfill() {
        int offset = 0;
        while (true) {
            List<Order> page = orders.findPage(offset, 100);
            if (page.isEmpty()) break;
            for (Order order : page) handle(order);
            offset += 100;
        }
        log.info("backfilled ledger up to offset {}", offset);
        return offset;
    }

    private void handle(Order order) {
        if (entriesFor(order.getId()).isEmpty()) {
            record(List.of(order));
        }
    }
}
