-- The sandbox's sample shop: a few related tables with foreign keys and
-- some thousands of generated rows (the sequence engine makes them).
CREATE DATABASE IF NOT EXISTS pelvor_sample CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE pelvor_sample;

CREATE TABLE customers (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name VARCHAR(100) NOT NULL,
    email VARCHAR(150) NOT NULL UNIQUE,
    city VARCHAR(60) NULL,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
) ENGINE=InnoDB COMMENT='People who buy things';

CREATE TABLE categories (
    id SMALLINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name VARCHAR(60) NOT NULL UNIQUE
) ENGINE=InnoDB;

CREATE TABLE products (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    category_id SMALLINT UNSIGNED NOT NULL,
    sku CHAR(10) NOT NULL UNIQUE,
    title VARCHAR(120) NOT NULL,
    price DECIMAL(10,2) NOT NULL,
    in_stock TINYINT(1) NOT NULL DEFAULT 1,
    CONSTRAINT fk_products_category FOREIGN KEY (category_id) REFERENCES categories (id)
) ENGINE=InnoDB;

CREATE TABLE orders (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    customer_id INT UNSIGNED NOT NULL,
    ordered_at DATETIME NOT NULL,
    status ENUM('new','paid','shipped','cancelled') NOT NULL DEFAULT 'new',
    note TEXT NULL,
    KEY idx_orders_date (ordered_at),
    CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
) ENGINE=InnoDB;

CREATE TABLE order_items (
    order_id INT UNSIGNED NOT NULL,
    line_no SMALLINT UNSIGNED NOT NULL,
    product_id INT UNSIGNED NOT NULL,
    quantity SMALLINT UNSIGNED NOT NULL,
    unit_price DECIMAL(10,2) NOT NULL,
    PRIMARY KEY (order_id, line_no),
    CONSTRAINT fk_items_order FOREIGN KEY (order_id) REFERENCES orders (id) ON DELETE CASCADE,
    CONSTRAINT fk_items_product FOREIGN KEY (product_id) REFERENCES products (id)
) ENGINE=InnoDB;

INSERT INTO categories (name) VALUES
    ('Books'), ('Music'), ('Garden'), ('Kitchen'), ('Toys'), ('Tools'), ('Office'), ('Sports');

INSERT INTO customers (name, email, city, created_at)
SELECT CONCAT(ELT(1 + seq % 8, 'Ana', 'Bình', 'Carla', 'Dmitri', 'Eun-ji', 'Farah', 'Gustav', 'Hiro'),
              ' ', ELT(1 + (seq DIV 8) % 6, 'Silva', 'Nguyễn', 'Müller', 'Okafor', 'Kowalski', 'Tanaka')),
       CONCAT('customer', seq, '@example.com'),
       IF(seq % 11 = 0, NULL, ELT(1 + seq % 5, 'Lisbon', 'Hà Nội', 'Berlin', 'Lagos', 'Osaka')),
       '2023-01-01' + INTERVAL seq HOUR
FROM seq_1_to_2000;

INSERT INTO products (category_id, sku, title, price, in_stock)
SELECT 1 + seq % 8, CONCAT('SKU', LPAD(seq, 7, '0')), CONCAT('Product number ', seq),
       ROUND(1 + (seq * 37 % 9900) / 100, 2), seq % 9 <> 0
FROM seq_1_to_500;

INSERT INTO orders (customer_id, ordered_at, status, note)
SELECT 1 + seq % 2000, '2024-01-01' + INTERVAL (seq * 7) MINUTE,
       ELT(1 + seq % 4, 'new', 'paid', 'shipped', 'cancelled'),
       IF(seq % 13 = 0, CONCAT('Deliver after ', 8 + seq % 10, ' o''clock'), NULL)
FROM seq_1_to_5000;

INSERT INTO order_items (order_id, line_no, product_id, quantity, unit_price)
SELECT o.seq, l.seq, 1 + (o.seq * 13 + l.seq * 7) % 500, 1 + (o.seq + l.seq) % 5,
       ROUND(1 + ((o.seq * 13 + l.seq * 7) % 500 * 37 % 9900) / 100, 2)
FROM seq_1_to_5000 o JOIN seq_1_to_3 l;
