package com.acme.orders.repo;

import com.acme.orders.domain.OrderLine;
import java.util.List;
import org.springframework.jdbc.core.JdbcTemplate;
import org.springframework.stereotype.Repository;

@Repository
public class LineRepository {

    private final JdbcTemplate jdbc;

    public LineRepository(JdbcTemplate jdbc) {
        this.jdbc = jdbc;
    }

    public List<OrderLine> findByOrder(long orderId) {
        return jdbc.query(
                "select id, order_id, amount from " + OrderLine.TABLE + " where order_id = ?",
                (rs, row) -> new OrderLine(rs.getLong("id"), rs.getLong("order_id"), rs.getBigDecimal("amount")),
                orderId);
    }
}
